// This machine's identity as the rest of the system sees it: the Device ID, the access code, whether
// the service accepted the registration, the device signing key and where it lives, the secret
// store and the controller's host-key pins.
//
// Making the store is the one place where an identity comes into being or is opened: it reads
// "identity.json", decides between keychain mode (the system default folder) and developer file
// mode (any other folder), finds or makes the access code, the Device ID and the device key, and
// rewrites the file only when something about it changed. When any step fails the constructor
// throws that step's error (IdentityFileError, SecretStoreError, KeychainError, DeviceKeyError,
// DeviceKeyStorageError, SecureEnclaveError, TolvaneCoreError, SecureRandomError, ...; each what()
// is the sentence to show) and nothing is replaced to work around it. An IdentityFileError whose
// isResettable() holds may be answered with resetIdentity and a new store.
//
// Main thread only, checked at every entry. It may be made on another thread (see the constructor);
// it has no lock. The device key, its storage, the creation date and the permission notice are
// fixed for the store's life; deviceID changes only through a registration, isServerRegistered only
// from false to true, accessCode only through refreshAccessCode. The access code is a secret:
// nothing here logs it.
#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "FarHandCore/Identity/AccessCodeSink.h"
#include "FarHandCore/Identity/DeviceIDCertificates.h"
#include "FarHandCore/Identity/DeviceKeyBlobStore.h"
#include "FarHandCore/Identity/DeviceKeyStorage.h"
#include "FarHandCore/Identity/DeviceSigningKey.h"
#include "FarHandCore/Identity/HostKeyPins.h"
#include "FarHandCore/Identity/IdentityFileStore.h"
#include "FarHandCore/Identity/KeyProtectionSummary.h"
#include "FarHandCore/Identity/SecretStorageMode.h"
#include "FarHandCore/Identity/SecretStore.h"
#include "FarHandCore/Signaling/SignalingIdentity.h"
#include "FarHandCore/Threading/LifetimeGuard.h"
#include "TolvaneCore/DeviceMessageSigner.h"

class IdentityStore : public QObject, public farhand::SignalingIdentity, public TolvaneCore::DeviceMessageSigner {
  Q_OBJECT
  Q_PROPERTY(QString deviceID READ deviceIDText NOTIFY deviceIDChanged)
  Q_PROPERTY(QString formattedDeviceID READ formattedDeviceIDText NOTIFY deviceIDChanged)
  Q_PROPERTY(QString formattedAccessCode READ formattedAccessCodeText NOTIFY accessCodeChanged)
  Q_PROPERTY(bool isServerRegistered READ isServerRegistered NOTIFY serverRegisteredChanged)
  Q_PROPERTY(QString lastRefreshError READ lastRefreshErrorText NOTIFY lastRefreshErrorChanged)
  Q_PROPERTY(QString permissionWarning READ permissionWarningText CONSTANT)
  Q_PROPERTY(QString keyStorageLabel READ keyStorageLabelText CONSTANT)

 public:
  // Told to the user when the service could not learn of a new access code.
  static constexpr const char *refreshNotToldSentence =
      "The new access code is saved on this computer, but Tamberlowen could not be told about it yet. It will try again.";

  // Opens or creates the identity of `fileStore`'s folder. `blobStore` holds the device-key items
  // (KeychainBlobs<DeviceKeyAccount> in keychain mode); it is used only while the store is made and
  // is not kept. `secrets` defaults to SecretStore::forThisMac(fileStore). `devFileIdentity`
  // defaults to "the folder is not the system default folder". `sink` is held weakly (see setSink).
  // Throws the first failing step's error. Any thread: the application opens the store on a worker
  // (the keyring's prompt may wait for the user) and moves it to the main thread before using it.
  IdentityStore(IdentityFileStore fileStore, DeviceKeyBlobStore &blobStore,
                std::optional<SecretStore> secrets = std::nullopt, std::optional<bool> devFileIdentity = std::nullopt,
                AccessCodeSink *sink = nullptr, QObject *parent = nullptr);
  ~IdentityStore() override;

  // The device-key items of this launch's keychain (SecretStorage's mode, access group and seal).
  static std::unique_ptr<DeviceKeyBlobStore> keychainDeviceKeys();
  // True when the store's folder is not the system default folder.
  static bool usesDevFileIdentity(const IdentityFileStore &fileStore);

  // Removes the whole identity: in the system default folder both device-key items; every secret
  // record but "host-settings" (each failure logged and passed over); then "identity.json". When
  // the access code or the trusted controllers could not be removed, stops before removing the file
  // and throws IdentityFileError::io with the removal's text, so the reset can be repeated. A
  // failure to remove the file throws IdentityFileError::io too. Nothing else is reported.
  static void resetIdentity(const IdentityFileStore &fileStore, DeviceKeyBlobStore &blobStore,
                            std::optional<SecretStore> secrets = std::nullopt);

  // ---- what the signalling client reads (SignalingIdentity) ----
  std::string deviceID() const override { return deviceID_; }
  bool isServerRegistered() const override { return isServerRegistered_; }
  std::string publicKeyBase64() const override { return publicKeyBase64_; }
  std::optional<std::pair<std::string, std::string>> certificatePresentation() const override;
  // Adopts what "register_ok" assigned; answers the sentence of a refusal (a malformed Device ID or
  // certificate, or a Device ID that could not be written), or nothing.
  farhand::OptionalError<std::string> recordRegistration(const std::string &deviceID,
                                                         const std::optional<std::string> &certificate,
                                                         const std::optional<std::string> &presentedDeviceID) override;
  void storeDeviceIDCertificate(const std::optional<std::string> &certificate, const std::string &deviceID) override;
  TolvaneCore::DeviceMessageSigner &signer() override { return *this; }
  bool hasPendingAccessCodeAnnouncement() const override { return pendingAnnouncement_; }
  void accessCodeAnnounced() override;

  // The same registration step with typed failures: IdentityRegistrationError for malformed input
  // from the service, IdentityFileError::io when a new Device ID cannot be written (the Device ID
  // and the registration mark then stay as they were). Certificate storage never fails the caller.
  void recordRegistrationOrThrow(const std::string &deviceID, const std::optional<std::string> &certificate,
                                 const std::optional<std::string> &presentedDeviceID);
  // Marks the registration accepted. A failed write is logged; the mark is published anyway.
  void markServerRegistered();

  // ---- signing (DeviceMessageSigner) ----
  // DER ECDSA P-256 SHA-256 over exactly the bytes; throws the key's error.
  std::vector<std::uint8_t> sign(std::span<const std::uint8_t> bytes) override { return key_->sign(bytes); }
  bool verify(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> message) const {
    return key_->verify(signature, message);
  }

  // ---- the access code ----
  // The canonical access code; a secret.
  const std::string &accessCode() const { return accessCode_; }
  std::string formattedAccessCode() const;

  struct Refresh {
    // The new code: stored and published whatever happened to the announcement.
    std::string code;
    // The sink's failure; lastRefreshError then holds refreshNotToldSentence and the code is
    // announced after the signalling client's next authentication.
    std::optional<AccessCodeSink::Failure> announcementFailure;
  };
  // Makes a new code (never the current one), stores it, forgets every trusted controller and
  // every per-controller guess counter, publishes it and tells the sink. Throws the generator's or
  // the secret store's error when a step before publishing fails; steps already done stay done.
  // Suspends only while the sink answers. With no sink the code waits for the next announcement.
  QCoro::Task<Refresh> refreshAccessCode();

  // Who tells the service about a new access code; held weakly: a QObject sink is forgotten when it
  // is destroyed, any other sink must be cleared (setSink(nullptr)) by its owner before it goes.
  void setSink(AccessCodeSink *sink);
  AccessCodeSink *sink() const;

  // ---- published state and constants ----
  const std::optional<std::string> &lastRefreshError() const { return lastRefreshError_; }
  const std::optional<std::string> &permissionWarning() const { return permissionWarning_; }
  const std::optional<std::string> &keyStorageNote() const { return keyStorageNote_; }
  const DeviceKeyStorage &keyStorage() const { return keyStorage_; }
  std::optional<SecretStorageMode> secretStorageMode() const { return secretStorageMode_; }
  const std::string &publicKeyHex() const { return publicKeyHex_; }
  std::chrono::sys_seconds createdAt() const { return createdAt_; }
  const IdentityFileStore &fileStore() const { return fileStore_; }

  // This machine's secret records (peer codes, trusted controllers, guess counters, ...). A cheap
  // value sharing the store's byte store and change counter.
  const SecretStore &secrets() const { return secrets_; }
  HostKeyPins &hostKeyPins() { return *hostKeyPins_; }

  std::string formattedDeviceID() const;
  std::string storagePath() const;
  std::string storageDisplayPath() const;
  std::string keyStorageLabel() const { return keyStorage_.label(); }
  KeyProtectionSummary keyProtection() const;
  std::optional<std::string> deviceIDCertificate() const;

 signals:
  void deviceIDChanged();
  void accessCodeChanged();
  void serverRegisteredChanged();
  void lastRefreshErrorChanged();

 private:
  struct KeyResolution;
  // The device key of this identity: a developer folder's own file key; a key still in the
  // identity file, moved to the keyring when the policy allows; the key the keyring keeps for a
  // recorded identity; or a new one for a new identity. Throws what the policy refuses.
  static KeyResolution resolveKey(const std::optional<IdentityRecord> &record, const IdentityFileStore &fileStore,
                                  DeviceKeyBlobStore &blobStore, bool devFileIdentity);
  static KeyResolution developerFileKey(const std::optional<IdentityRecord> &record, const std::filesystem::path &path);
  static KeyResolution adoptedFileKey(const IdentityRecord &record, const std::filesystem::path &path,
                                      DeviceKeyBlobStore &blobStore);
  static KeyResolution storedKey(const IdentityRecord &record, const std::filesystem::path &path,
                                 DeviceKeyBlobStore &blobStore);
  static KeyResolution newKey(DeviceKeyBlobStore &blobStore);

  IdentityRecord recordToWrite(const std::string &deviceID, bool serverRegistered) const;
  // Throws IdentityRegistrationError::malformedDeviceID or the save's IdentityFileError.
  void adopt(const std::string &deviceID);
  DeviceIDCertificates certificates() const;
  void saveCertificates(const DeviceIDCertificates &certificates) const;
  void setLastRefreshError(std::optional<std::string> text);
  // setSink without the thread check, for the constructor.
  void holdSink(AccessCodeSink *sink);

  QString deviceIDText() const { return QString::fromStdString(deviceID_); }
  QString formattedDeviceIDText() const { return QString::fromStdString(formattedDeviceID()); }
  QString formattedAccessCodeText() const { return QString::fromStdString(formattedAccessCode()); }
  QString lastRefreshErrorText() const { return QString::fromStdString(lastRefreshError_.value_or("")); }
  QString permissionWarningText() const { return QString::fromStdString(permissionWarning_.value_or("")); }
  QString keyStorageLabelText() const { return QString::fromStdString(keyStorageLabel()); }

  IdentityFileStore fileStore_;
  SecretStore secrets_;
  std::unique_ptr<HostKeyPins> hostKeyPins_;
  AccessCodeSink *sink_ = nullptr;
  QPointer<QObject> sinkObject_;
  bool sinkIsObject_ = false;

  std::string deviceID_;
  std::string accessCode_;
  std::optional<std::string> lastRefreshError_;
  std::optional<std::string> permissionWarning_;
  bool isServerRegistered_ = false;
  std::unique_ptr<DeviceSigningKey> key_;
  DeviceKeyStorage keyStorage_ = DeviceKeyStorage::keychain();
  std::optional<SecretStorageMode> secretStorageMode_;
  std::optional<std::string> keyStorageNote_;
  std::string publicKeyHex_;
  std::string publicKeyBase64_;
  std::chrono::sys_seconds createdAt_{};

  // A code made while the service could not be told; cleared once it is told.
  bool pendingAnnouncement_ = false;
  // Counts refreshes, so an older refresh's late answer does not overwrite a newer one's outcome.
  std::uint64_t refreshGeneration_ = 0;
  LifetimeGuard alive_;
};
