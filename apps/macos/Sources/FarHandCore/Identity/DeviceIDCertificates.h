// The service's Device ID certificates, one per Device ID, and the Device ID to ask for again.
//
// A certificate is base64 of a DER signature by the service; it is never checked cryptographically,
// only its shape. The secret store keeps this value as the record "device-id-cert"; the identity
// store reads, changes and saves it. Pure value; any thread.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

class DeviceIDCertificates {
 public:
  // Accepted length in bytes of a decoded certificate.
  static constexpr std::size_t minimumDERSignatureBytes = 8;
  static constexpr std::size_t maximumDERSignatureBytes = 72;

  struct Presentation {
    std::string deviceID;
    std::string certificate;
    friend bool operator==(const Presentation &, const Presentation &) = default;
  };

  DeviceIDCertificates() = default;
  DeviceIDCertificates(std::map<std::string, std::string> byDeviceID, std::optional<std::string> reclaimDeviceID)
      : byDeviceID(std::move(byDeviceID)), reclaimDeviceID(std::move(reclaimDeviceID)) {}

  // Certificate text per Device ID.
  std::map<std::string, std::string> byDeviceID;
  // The Device ID whose certificate to present in preference to the current one.
  std::optional<std::string> reclaimDeviceID;

  friend bool operator==(const DeviceIDCertificates &, const DeviceIDCertificates &) = default;

  std::optional<std::string> certificate(const std::string &deviceID) const;

  // The reclaim Device ID with its certificate when there is one, else the current Device ID with
  // its certificate, else none.
  std::optional<Presentation> presentation(const std::string &currentDeviceID) const;

  // Replaces the whole value with the answer to a registration. The certificate of a presented
  // Device ID the service did not honour stays (and stays the one to reclaim); a well-formed new
  // certificate is kept for the assigned Device ID; every other entry is dropped.
  void registered(const std::string &assignedDeviceID, const std::optional<std::string> &certificate,
                  const std::optional<std::string> &presentedDeviceID);

  // Sets the Device ID's certificate when it is well formed; otherwise changes nothing.
  void confirmed(const std::string &deviceID, const std::string &certificate);

  // Strict standard base64 of 8 to 72 bytes that start with 0x30 and a DER short-form length
  // covering the rest exactly.
  static bool isWellFormed(std::string_view text);
  // Nine ASCII digits, nothing else.
  static bool isDeviceID(std::string_view text);

  // {"byDeviceID": {...}} plus "reclaimDeviceID" when present.
  nlohmann::json toJSON() const;
  // None when "byDeviceID" is missing or not an object of texts, or "reclaimDeviceID" is not a text.
  static std::optional<DeviceIDCertificates> fromJSON(const nlohmann::json &value);
};
