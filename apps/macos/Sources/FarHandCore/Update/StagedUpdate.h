// An update that was downloaded, verified and staged, ready to install. Two staged updates are
// equal only when they hold the very same sealed bundle (not merely equal contents) and the same
// critical flag, so a fresh staging of the same build counts as a change. Plain value; any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "FarHandCore/Update/SealedBundle.h"

namespace farhand {

class StagedUpdate {
 public:
  // `sealed` must not be null.
  StagedUpdate(std::shared_ptr<const SealedBundle> sealed, bool critical)
      : sealed_(std::move(sealed)), critical_(critical) {}

  const std::shared_ptr<const SealedBundle> &sealed() const { return sealed_; }
  // The release fixes a security problem.
  bool critical() const { return critical_; }

  const std::filesystem::path &appURL() const { return sealed_->url(); }
  const std::string &version() const { return sealed_->version(); }
  const BuildNumber &build() const { return sealed_->build(); }

  friend bool operator==(const StagedUpdate &, const StagedUpdate &) = default;

 private:
  std::shared_ptr<const SealedBundle> sealed_;
  bool critical_;
};

}  // namespace farhand
