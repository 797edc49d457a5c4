/*
 * Creates a device key and a local Device ID, saves them in the probe's locked folder, and later
 * replaces that ID with the one the service assigns, while certificates stay in memory, keyed by
 * Device ID.
 */
#include "ProbeIdentity.h"

#include <openssl/crypto.h>

#include <QDir>

#include "FarHandCore/Identity/DeviceID.h"
#include "FarHandCore/Identity/IdentityFileError.h"
#include "TolvaneCore/Base64.h"

ProbeIdentity::ProbeIdentity() : folder_(QDir::tempPath().toStdString()), files_(folder_.path()) {
  std::vector<std::uint8_t> raw = key_.rawPrivateKey();
  record_.deviceID = DeviceID::generateLocal();
  record_.privateKeyBase64 = TolvaneCore::Base64::encode(raw);
  // Clears the raw key before the vector frees its memory; unlike a plain memset, this call is not
  // optimised away.
  OPENSSL_cleanse(raw.data(), raw.size());
  record_.createdAt = IdentityRecord::timestamp(std::chrono::system_clock::now());
  record_.keyStorage = "file";
  // If this throws, folder_ is already built, so its destructor still removes the folder.
  files_.save(record_);
}

std::optional<std::pair<std::string, std::string>> ProbeIdentity::certificatePresentation() const {
  // A certificate stored under an ID other than the current one is not presented.
  auto found = certificates_.find(record_.deviceID);
  if (found == certificates_.end()) return std::nullopt;
  return *found;
}

farhand::OptionalError<std::string> ProbeIdentity::recordRegistration(const std::string &deviceID,
                                                                      const std::optional<std::string> &certificate,
                                                                      const std::optional<std::string> &) {
  // Checked before any change, so a refused ID leaves record and file as they were.
  if (!DeviceID::isStrict(deviceID)) return "The service assigned a Device ID that is not nine digits.";
  record_.deviceID = deviceID;
  record_.serverRegistered = true;
  if (certificate) certificates_[deviceID] = *certificate;
  files_.save(record_);
  return std::nullopt;
}

void ProbeIdentity::storeDeviceIDCertificate(const std::optional<std::string> &certificate,
                                             const std::string &deviceID) {
  if (certificate) certificates_[deviceID] = *certificate;
}
