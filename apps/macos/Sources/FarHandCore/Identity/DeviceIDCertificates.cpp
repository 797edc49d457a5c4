/*
 * Keeps certificate texts by Device ID and picks the one to present. presentation chooses it,
 * registered rebuilds the whole map from the service's answer, and confirmed sets a single entry.
 * Those two writers admit a new text only through isWellFormed, while fromJSON takes stored texts
 * as they are. The reclaim ID that registered leaves behind steers the next presentation.
 */
#include "FarHandCore/Identity/DeviceIDCertificates.h"

#include <sodium.h>

#include <vector>

#include "FarHandCore/Identity/DeviceID.h"

std::optional<std::string> DeviceIDCertificates::certificate(const std::string &deviceID) const {
  const auto found = byDeviceID.find(deviceID);
  if (found == byDeviceID.end()) return std::nullopt;
  return found->second;
}

std::optional<DeviceIDCertificates::Presentation> DeviceIDCertificates::presentation(
    const std::string &currentDeviceID) const {
  if (reclaimDeviceID) {
    // A reclaim ID without a certificate is passed over, and the current ID gets its turn.
    if (auto reclaimed = certificate(*reclaimDeviceID)) return Presentation{*reclaimDeviceID, *reclaimed};
  }
  if (auto current = certificate(currentDeviceID)) return Presentation{currentDeviceID, *current};
  return std::nullopt;
}

void DeviceIDCertificates::registered(const std::string &assignedDeviceID,
                                      const std::optional<std::string> &newCertificate,
                                      const std::optional<std::string> &presentedDeviceID) {
  std::optional<std::pair<std::string, std::string>> staying;
  // Presenting 111111111 and being assigned 222222222 keeps the certificate of 111111111 and makes
  // it the one to reclaim. With equal IDs, or no certificate held, nothing stays and the reclaim
  // ID is cleared below.
  if (presentedDeviceID && *presentedDeviceID != assignedDeviceID) {
    if (auto kept = certificate(*presentedDeviceID)) staying.emplace(*presentedDeviceID, *kept);
  }
  std::map<std::string, std::string> entries;
  if (staying) entries.insert(*staying);
  if (newCertificate && isWellFormed(*newCertificate)) {
    entries[assignedDeviceID] = *newCertificate;
  } else if (!staying) {
    // Reached only when nothing stays. With a staying certificate and no usable new one, the map
    // holds the presented ID alone.
    if (auto earlier = certificate(assignedDeviceID)) entries[assignedDeviceID] = *earlier;
  }
  byDeviceID = std::move(entries);
  reclaimDeviceID = staying ? presentedDeviceID : std::nullopt;
}

void DeviceIDCertificates::confirmed(const std::string &deviceID, const std::string &newCertificate) {
  if (isWellFormed(newCertificate)) byDeviceID[deviceID] = newCertificate;
}

bool DeviceIDCertificates::isWellFormed(std::string_view text) {
  // Enough room for the largest accepted certificate; a longer text cannot qualify.
  if (text.empty() || text.size() > 4 * ((maximumDERSignatureBytes + 2) / 3)) return false;
  // The limit above is 4 * 24 = 96 characters, which decode to at most 72 bytes, so this buffer is
  // large enough.
  std::vector<unsigned char> bytes(maximumDERSignatureBytes + 2);
  std::size_t length = 0;
  const char *end = nullptr;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return false;
  }
  // Only the canonical encoding counts: exact padding and zero unused bits.
  std::vector<char> again(sodium_base64_ENCODED_LEN(length, sodium_base64_VARIANT_ORIGINAL));
  sodium_bin2base64(again.data(), again.size(), bytes.data(), length, sodium_base64_VARIANT_ORIGINAL);
  // The encoder ends its output with a zero byte, so it can be compared as a C string.
  if (std::string_view(again.data()) != text) return false;
  // The length is tested first, so that length - 2 cannot wrap. A 70-byte certificate must have 68
  // as its second byte; the largest, 72 - 2 = 70, still fits the short form, which ends at 127.
  return length >= minimumDERSignatureBytes && length <= maximumDERSignatureBytes && bytes[0] == 0x30 &&
         bytes[1] == length - 2;
}

bool DeviceIDCertificates::isDeviceID(std::string_view text) { return DeviceID::isStrict(text); }

nlohmann::json DeviceIDCertificates::toJSON() const {
  nlohmann::json value = {{"byDeviceID", nlohmann::json::object()}};
  for (const auto &[deviceID, text] : byDeviceID)
    value["byDeviceID"][deviceID] = text;
  if (reclaimDeviceID) value["reclaimDeviceID"] = *reclaimDeviceID;
  return value;
}

std::optional<DeviceIDCertificates> DeviceIDCertificates::fromJSON(const nlohmann::json &value) {
  if (!value.is_object()) return std::nullopt;
  const auto entries = value.find("byDeviceID");
  if (entries == value.end() || !entries->is_object()) return std::nullopt;
  DeviceIDCertificates certificates;
  for (const auto &[deviceID, text] : entries->items()) {
    if (!text.is_string()) return std::nullopt;
    certificates.byDeviceID.emplace(deviceID, text.get<std::string>());
  }
  // An explicit null reads the same as a missing key.
  if (const auto reclaim = value.find("reclaimDeviceID"); reclaim != value.end() && !reclaim->is_null()) {
    if (!reclaim->is_string()) return std::nullopt;
    certificates.reclaimDeviceID = reclaim->get<std::string>();
  }
  return certificates;
}
