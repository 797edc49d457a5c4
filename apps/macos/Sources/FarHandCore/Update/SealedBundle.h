// An application bundle whose signature passed a policy and whose identity (version and build)
// was read from its signed information. Made only right after that check succeeded; shared by the
// staged update and the installer. Immutable; any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "FarHandCore/Update/BuildNumber.h"

namespace farhand {

class SealedBundle {
 public:
  SealedBundle(std::filesystem::path url, std::string version, BuildNumber build)
      : url_(std::move(url)), version_(std::move(version)), build_(std::move(build)) {}

  SealedBundle(const SealedBundle &) = delete;
  SealedBundle &operator=(const SealedBundle &) = delete;

  // Where the bundle lies.
  const std::filesystem::path &url() const { return url_; }
  // The bundle's short version text, or the build's description when it has none.
  const std::string &version() const { return version_; }
  const BuildNumber &build() const { return build_; }

 private:
  std::filesystem::path url_;
  std::string version_;
  BuildNumber build_;
};

}  // namespace farhand
