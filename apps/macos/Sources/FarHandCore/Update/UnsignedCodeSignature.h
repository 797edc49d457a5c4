// Code signatures on this platform: there are none. Every folder answers "unsigned" (the status
// -67062) and has no sealed information, so no downloaded application can ever pass verification.
// Self-update is disabled anyway, because the running copy has no team identifier.
#pragma once

#include "FarHandCore/Update/CodeSignature.h"

class UnsignedCodeSignature final : public CodeSignature {
 public:
  static constexpr std::int32_t unsignedStatus = -67062;

  std::int32_t validate(const std::filesystem::path &, const std::string &) const override { return unsignedStatus; }
  std::optional<nlohmann::json> sealedInfo(const std::filesystem::path &) const override { return std::nullopt; }
};
