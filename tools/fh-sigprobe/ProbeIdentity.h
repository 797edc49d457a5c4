// A throwaway identity for the probe: a fresh device key and a local Device ID, kept as a developer
// identity file in the probe's own locked temporary folder (ProbeFolder), which is removed with the
// object. Main thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "FarHandCore/Identity/DeviceKey.h"
#include "FarHandCore/Identity/IdentityFileStore.h"
#include "FarHandCore/Identity/IdentityRecord.h"
#include "FarHandCore/Signaling/SignalingIdentity.h"
#include "ProbeFolder.h"

class ProbeIdentity : public farhand::SignalingIdentity {
 public:
  // Throws IdentityFileError when the temporary folder cannot be made, locked or written.
  ProbeIdentity();

  std::string deviceID() const override { return record_.deviceID; }
  bool isServerRegistered() const override { return record_.serverRegistered; }
  std::string publicKeyBase64() const override { return key_.publicKeyBase64(); }
  // A throwaway identity has no certificate until the service gives one; once it has, it presents
  // it as an installation would.
  std::optional<std::pair<std::string, std::string>> certificatePresentation() const override;
  farhand::OptionalError<std::string> recordRegistration(const std::string &deviceID,
                                                         const std::optional<std::string> &certificate,
                                                         const std::optional<std::string> &presentedDeviceID) override;
  void storeDeviceIDCertificate(const std::optional<std::string> &certificate, const std::string &deviceID) override;
  TolvaneCore::DeviceMessageSigner &signer() override { return signer_; }
  bool hasPendingAccessCodeAnnouncement() const override { return false; }
  void accessCodeAnnounced() override {}

 private:
  class Signer : public TolvaneCore::DeviceMessageSigner {
   public:
    explicit Signer(const DeviceKey &key) : key_(key) {}
    std::vector<std::uint8_t> sign(std::span<const std::uint8_t> bytes) override { return key_.sign(bytes); }

   private:
    const DeviceKey &key_;
  };

  ProbeFolder folder_;
  IdentityFileStore files_;
  DeviceKey key_;
  IdentityRecord record_;
  std::map<std::string, std::string> certificates_;
  Signer signer_{key_};
};
