// What the signalling client needs of this installation's identity. The identity store implements
// it; tests use a fake over a real device key. Everything runs on the main thread.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "FarHandCore/Protocol/OptionalError.h"
#include "TolvaneCore/DeviceMessageSigner.h"

namespace farhand {

class SignalingIdentity {
 public:
  virtual ~SignalingIdentity() = default;

  // The current nine-digit Device ID, read at each "register" and "hello".
  virtual std::string deviceID() const = 0;
  // True once the service has confirmed the Device ID; read once per handshake.
  virtual bool isServerRegistered() const = 0;
  // The device public key (DER SubjectPublicKeyInfo) in base64.
  virtual std::string publicKeyBase64() const = 0;
  // The Device ID and certificate to present at registration (the reclaim Device ID with its
  // certificate, else the current one with its certificate), or nothing.
  virtual std::optional<std::pair<std::string, std::string>> certificatePresentation() const = 0;
  // Adopts what "register_ok" assigned. Answers the user text of a refusal, or nothing.
  virtual OptionalError<std::string> recordRegistration(const std::string &deviceID,
                                                        const std::optional<std::string> &certificate,
                                                        const std::optional<std::string> &presentedDeviceID) = 0;
  // Keeps the certificate "hello_ok" carried for the current Device ID. Never fails.
  virtual void storeDeviceIDCertificate(const std::optional<std::string> &certificate, const std::string &deviceID) = 0;
  // Signs with this installation's device key. May throw TolvaneCoreError or the key's error.
  virtual TolvaneCore::DeviceMessageSigner &signer() = 0;

  // A new access code was made while the service could not be told; it is announced with
  // "refresh_code" after the next successful authentication.
  virtual bool hasPendingAccessCodeAnnouncement() const = 0;
  // The service accepted the announcement: clears the pending mark and the last refresh error.
  virtual void accessCodeAnnounced() = 0;
};

}  // namespace farhand
