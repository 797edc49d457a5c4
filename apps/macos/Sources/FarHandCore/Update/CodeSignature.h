// What the update steps ask of code signatures: whether an application folder's signature
// satisfies a requirement, and the information sealed in that signature.
//
// Chosen at construction by whoever verifies updates; the running platform's answer comes from
// ManifestCodeSignature (UnsignedCodeSignature answers "unsigned" for everything), tests use fakes.
// Implementations are stateless and may be called from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

class CodeSignature {
 public:
  virtual ~CodeSignature() = default;

  // 0 when the whole folder (nested code included, strictly) is signed and satisfies the
  // requirement text; otherwise the signing system's non-zero status.
  virtual std::int32_t validate(const std::filesystem::path &bundle, const std::string &requirement) const = 0;

  // The information dictionary sealed in the folder's signature (never the file on disk); none
  // when there is no signature or it cannot be read.
  virtual std::optional<nlohmann::json> sealedInfo(const std::filesystem::path &bundle) const = 0;
};
