/*
 * Assembles this computer's identity from the identity file, the secret store and the device key
 * store, and keeps them in step. The constructor loads the file, settles the access code, resolves
 * the signing key and then saves the file if anything in it must change. Later, registration
 * adopts the server's Device ID and certificate, and refreshAccessCode replaces the code and tells
 * the sink. Every file save takes its content from recordToWrite, which reads the key members, so
 * these must be set before the first save. resetIdentity works on the stores it is given, not on
 * an instance's fields.
 */
#include "FarHandCore/Identity/IdentityStore.h"

#include <exception>

#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Identity/DeviceID.h"
#include "FarHandCore/Identity/DeviceKey.h"
#include "FarHandCore/Identity/DeviceKeyError.h"
#include "FarHandCore/Identity/DeviceKeyPolicy.h"
#include "FarHandCore/Identity/FileDeviceKey.h"
#include "FarHandCore/Identity/IdentityRegistrationError.h"
#include "FarHandCore/Identity/KeychainBlobs.h"
#include "FarHandCore/Identity/KeychainDeviceKey.h"
#include "FarHandCore/Identity/LegacyKeychainMigration.h"
#include "FarHandCore/Identity/SecretStorage.h"
#include "FarHandCore/Identity/SecureEnclaveDeviceKey.h"
#include "FarHandCore/Threading/MainThreadCheck.h"
#include "TolvaneCore/AccessCode.h"
#include "TolvaneCore/Base64.h"

namespace {

using DeviceKeychain = KeychainBlobs<DeviceKeyAccount>;

std::string describe(const std::exception &error) { return error.what(); }

DeviceKey keyOfRecord(const IdentityRecord &record) {
  // The record must hold a private key; both callers make sure of that before they come here.
  const auto raw = TolvaneCore::Base64::decode(*record.privateKeyBase64);
  if (!raw) throw DeviceKeyError::malformedPrivateKey("the private key is not base64");
  auto key = DeviceKey::fromRawPrivateKey(*raw);
  return key;
}

}  // namespace

// The outcome of choosing a device key. A true rewrite tells the constructor that the file does
// not yet describe this key and must be saved; the note, when present, explains the key's storage
// in keyProtection.
struct IdentityStore::KeyResolution {
  std::unique_ptr<DeviceSigningKey> key;
  bool rewrite = false;
  std::optional<std::string> note;
};

IdentityStore::IdentityStore(IdentityFileStore fileStore, DeviceKeyBlobStore &blobStore,
                             std::optional<SecretStore> secrets, std::optional<bool> devFileIdentity,
                             AccessCodeSink *sink, QObject *parent)
    : QObject(parent),
      fileStore_(std::move(fileStore)),
      secrets_(secrets ? std::move(*secrets) : SecretStore::forThisMac(fileStore_)),
      hostKeyPins_(std::make_unique<HostKeyPins>(secrets_)) {
  // Uses holdSink rather than setSink, which insists on the main thread, because the store may be
  // constructed on another thread.
  holdSink(sink);

  // A damaged or newer file throws here, before the migration runs and before any access code or
  // key is made for it.
  const auto loaded = fileStore_.load();
  const std::optional<IdentityRecord> record =
      loaded ? std::optional<IdentityRecord>(loaded->record) : std::optional<IdentityRecord>();

  // An explicit choice by the caller wins; otherwise every folder but the system default counts as
  // a developer identity.
  const bool devFile = devFileIdentity.value_or(!fileStore_.isDefaultLocation());
  // The migration runs only against the real keychain store; with any other blob store, or a
  // developer identity, it is skipped and secretStorageMode_ keeps its initial value.
  if (const auto *keychain = dynamic_cast<DeviceKeychain *>(&blobStore); keychain != nullptr && !devFile) {
    secretStorageMode_ = keychain->mode;
    std::optional<LegacyKeychainMigration::TimePoint> identityCreatedAt;
    if (record) identityCreatedAt = record->createdAt;
    // The decisions per account are for the migration's tests; it logs and does its own work.
    (void)LegacyKeychainMigration::run(identityCreatedAt, keychain->mode, keychain->accessGroup,
                                       SecretStorage::dataProtectionUsable(), keychain->sealed,
                                       SecretStorage::backend());
  }

  // The access code: the secret store's, else the file's legacy one, else a new one.
  bool tookLegacyCode = false;
  if (auto stored = secrets_.accessCode()) {
    accessCode_ = std::move(*stored);
  } else if (record && record->accessCode) {
    // The code goes into the secret store before the final save drops it from the file. If this
    // throws, construction stops and the file still holds the code.
    secrets_.saveAccessCode(*record->accessCode);
    // The canonical form is what the secret store kept and what every comparison uses.
    accessCode_ = TolvaneCore::AccessCode::canonicalize(*record->accessCode).value_or(*record->accessCode);
    // Forces the save at the end; recordToWrite never fills accessCode, so that save removes the
    // legacy code from the file.
    tookLegacyCode = true;
  } else {
    accessCode_ = TolvaneCore::AccessCode::generate();
    secrets_.saveAccessCode(accessCode_);
  }

  if (record) {
    deviceID_ = record->deviceID;
    createdAt_ = record->createdAt;
    permissionWarning_ = loaded->permissionWarning;
    isServerRegistered_ = record->serverRegistered;
  } else {
    deviceID_ = DeviceID::generateLocal();
    // Rounded to whole seconds, the precision the record keeps.
    createdAt_ = IdentityRecord::timestamp(std::chrono::system_clock::now());
    isServerRegistered_ = false;
  }

  auto resolution = resolveKey(record, fileStore_, blobStore, devFile);
  key_ = std::move(resolution.key);
  // recordToWrite reads key_ and keyStorage_, so both must be in place before the save below.
  keyStorage_ = key_->storage();
  keyStorageNote_ = std::move(resolution.note);
  publicKeyHex_ = key_->publicKeyHex();
  publicKeyBase64_ = key_->publicKeyBase64();

  // An ordinary launch, with a record, a stored code and a key found where the record says, writes
  // nothing. A first launch, a newly made or moved key, or a legacy code each causes one save.
  if (!record || resolution.rewrite || tookLegacyCode) fileStore_.save(recordToWrite(deviceID_, isServerRegistered_));
}

IdentityStore::~IdentityStore() {
  MainThreadCheck::require();
  // Ends the token that a suspended refreshAccessCode holds, so that when it resumes it returns
  // without touching this object.
  alive_.end();
}

IdentityStore::KeyResolution IdentityStore::resolveKey(const std::optional<IdentityRecord> &record,
                                                       const IdentityFileStore &fileStore,
                                                       DeviceKeyBlobStore &blobStore, bool devFileIdentity) {
  const auto path = fileStore.fileURL();
  // The order matters. A developer identity is settled first, so its key is not moved to the
  // keyring; next a key still in the file is adopted into the keyring; then a record without one
  // is looked up there. Only when there is no record at all is a new key made in the blob store.
  if (devFileIdentity) return developerFileKey(record, path);
  if (record && record->privateKeyBase64) return adoptedFileKey(*record, path, blobStore);
  if (record) return storedKey(*record, path, blobStore);
  return newKey(blobStore);
}

IdentityStore::KeyResolution IdentityStore::developerFileKey(const std::optional<IdentityRecord> &record,
                                                             const std::filesystem::path &path) {
  KeyResolution resolution;
  if (record && record->privateKeyBase64) {
    resolution.key = std::make_unique<FileDeviceKey>(keyOfRecord(*record), path);
  } else if (record) {
    // Such a record passes load when its keyStorage names the keyring. It is refused here, because
    // a fresh key would put a different key behind the Device ID the record already has.
    throw IdentityFileError::invalidContents(
        path.string(), "this identity's key lives in the login keyring, and TOLVANE_DEV_IDENTITY_DIR cannot reach it");
  } else {
    // First use of a developer folder: the new key exists only in memory until the constructor
    // saves the file.
    resolution.key = std::make_unique<FileDeviceKey>(DeviceKey(), path);
    resolution.rewrite = true;
  }
  return resolution;
}

IdentityStore::KeyResolution IdentityStore::adoptedFileKey(const IdentityRecord &record,
                                                           const std::filesystem::path &path,
                                                           DeviceKeyBlobStore &blobStore) {
  KeyResolution resolution;
  // Decoded outside the try block, so a malformed key is thrown as it is and not judged as a
  // failure to reach the keyring.
  auto fileKey = keyOfRecord(record);
  std::unique_ptr<KeychainDeviceKey> adopted;
  std::exception_ptr migrationFailure;
  try {
    adopted = KeychainDeviceKey::adopt(fileKey, blobStore);
  } catch (...) {
    migrationFailure = std::current_exception();
  }
  // The pointer is null when the adoption succeeded; the policy decides from it alone whether to
  // move, refuse or carry on.
  const auto policy = DeviceKeyPolicy::existingFileKey(migrationFailure);
  switch (policy.kind) {
    case DeviceKeyPolicy::ExistingFileKey::Kind::moveToKeychain:
      resolution.key = std::move(adopted);
      // The rewrite is what takes the private key out of the file: key_ is no longer a
      // FileDeviceKey, so recordToWrite leaves it out. It happens only after the keyring has
      // adopted the key.
      resolution.rewrite = true;
      break;
    case DeviceKeyPolicy::ExistingFileKey::Kind::refuse:
      std::rethrow_exception(policy.refusal->error());
    case DeviceKeyPolicy::ExistingFileKey::Kind::useFileForThisLaunch:
      // No rewrite is asked for, and any other save still includes the key because this is a
      // FileDeviceKey. The next launch therefore finds it in the file and tries the adoption
      // again.
      resolution.key = std::make_unique<FileDeviceKey>(std::move(fileKey), path);
      resolution.note = policy.note;
      break;
  }
  return resolution;
}

IdentityStore::KeyResolution IdentityStore::storedKey(const IdentityRecord &record, const std::filesystem::path &path,
                                                      DeviceKeyBlobStore &blobStore) {
  KeyResolution resolution;
  // Any storage value but "secureEnclave" is looked up as a keychain key; load has already refused
  // a record that has neither a key nor a storage place outside the file.
  if (record.keyStorage == std::optional<std::string>("secureEnclave")) {
    auto key = SecureEnclaveDeviceKey::load(blobStore);
    // A missing key is an error, not a reason to make another, since the Device ID in the record
    // was set up with the lost one.
    if (!key) {
      throw IdentityFileError::invalidContents(path.string(),
                                               "this identity's Secure Enclave key is no longer in the login keyring");
    }
    resolution.key = std::move(key);
    return resolution;
  }
  auto key = KeychainDeviceKey::load(blobStore);
  if (!key)
    throw IdentityFileError::invalidContents(path.string(), "this identity's key is no longer in the login keyring");
  resolution.key = std::move(key);
  return resolution;
}

IdentityStore::KeyResolution IdentityStore::newKey(DeviceKeyBlobStore &blobStore) {
  KeyResolution resolution;
  std::unique_ptr<SecureEnclaveDeviceKey> enclaveKey;
  std::unique_ptr<KeychainDeviceKey> keychainKey;
  std::exception_ptr enclaveFailure;
  std::exception_ptr keychainFailure;
  try {
    // The enclave is tried first, and the keychain only if that threw. Both failures are kept
    // rather than thrown, so the policy can weigh them together.
    enclaveKey = SecureEnclaveDeviceKey::create(blobStore);
  } catch (...) {
    enclaveFailure = std::current_exception();
  }
  if (enclaveFailure) {
    try {
      keychainKey = KeychainDeviceKey::create(blobStore);
    } catch (...) {
      keychainFailure = std::current_exception();
    }
  }
  // A null failure means no exception was caught: with no enclave failure the keychain was never
  // tried, and its failure is null too.
  const auto policy = DeviceKeyPolicy::newKey(enclaveFailure, keychainFailure);
  switch (policy.kind) {
    case DeviceKeyPolicy::NewKey::Kind::secureEnclave:
      resolution.key = std::move(enclaveKey);
      break;
    case DeviceKeyPolicy::NewKey::Kind::keychain:
      resolution.key = std::move(keychainKey);
      resolution.note = policy.note;
      break;
    case DeviceKeyPolicy::NewKey::Kind::refuse:
      // Throws the error the policy selected, so no identity file is written for a computer
      // without a key.
      std::rethrow_exception(policy.refusal->error());
  }
  resolution.rewrite = true;
  return resolution;
}

std::unique_ptr<DeviceKeyBlobStore> IdentityStore::keychainDeviceKeys() {
  return std::make_unique<DeviceKeychain>(SecretStorage::mode(), SecretStorage::accessGroup(),
                                          SecretStorage::downgradeRefused(), SecretStorage::backend());
}

bool IdentityStore::usesDevFileIdentity(const IdentityFileStore &fileStore) { return !fileStore.isDefaultLocation(); }

// The Device ID and the flag are parameters, so callers can write a new value to disk before they
// change the member, as adopt does.
IdentityRecord IdentityStore::recordToWrite(const std::string &deviceID, bool serverRegistered) const {
  IdentityRecord record;
  record.schemaVersion = IdentityRecord::currentSchemaVersion;
  record.deviceID = deviceID;
  // The private key goes into the record only when it lives in the file; for other keys just the
  // storage name is written.
  if (const auto *fileKey = dynamic_cast<const FileDeviceKey *>(key_.get())) {
    auto raw = fileKey->key().rawPrivateKey();
    record.privateKeyBase64 = DeviceSigningKey::base64(raw);
    // The raw bytes are overwritten as soon as they are encoded; the base64 text stays in the
    // record because the save needs it.
    std::fill(raw.begin(), raw.end(), std::uint8_t{0});
  }
  record.keyStorage = keyStorage_.recordValue();
  record.createdAt = createdAt_;
  record.serverRegistered = serverRegistered;
  return record;
}

// ---- registration ----

std::optional<std::pair<std::string, std::string>> IdentityStore::certificatePresentation() const {
  MainThreadCheck::require();
  const auto presentation = certificates().presentation(deviceID_);
  if (!presentation) return std::nullopt;
  return std::pair(presentation->deviceID, presentation->certificate);
}

std::optional<std::string> IdentityStore::deviceIDCertificate() const { return certificates().certificate(deviceID_); }

farhand::OptionalError<std::string> IdentityStore::recordRegistration(
    const std::string &deviceID, const std::optional<std::string> &certificate,
    const std::optional<std::string> &presentedDeviceID) {
  MainThreadCheck::require();
  try {
    // Only these two error types become a sentence for the caller, and no value means success.
    // Other exceptions pass through.
    recordRegistrationOrThrow(deviceID, certificate, presentedDeviceID);
    return std::nullopt;
  } catch (const IdentityRegistrationError &error) {
    return error.description();
  } catch (const IdentityFileError &error) {
    return error.errorDescription();
  }
}

void IdentityStore::recordRegistrationOrThrow(const std::string &deviceID,
                                              const std::optional<std::string> &certificate,
                                              const std::optional<std::string> &presentedDeviceID) {
  MainThreadCheck::require();
  // Checked before adopt, so an answer with a malformed certificate changes neither the Device ID
  // nor the file. An empty certificate counts as none and does not fail.
  if (certificate && !certificate->empty() && !DeviceIDCertificates::isWellFormed(*certificate))
    throw IdentityRegistrationError::malformedCertificate();
  adopt(deviceID);
  // Read after adopt, because certificates() looks them up under deviceID_, which may just have
  // changed.
  auto updated = certificates();
  updated.registered(deviceID, certificate, presentedDeviceID);
  saveCertificates(updated);
  markServerRegistered();
}

void IdentityStore::adopt(const std::string &deviceID) {
  if (!DeviceIDCertificates::isDeviceID(deviceID)) throw IdentityRegistrationError::malformedDeviceID();
  if (deviceID == deviceID_) return;
  FHLog::info([&] { return "identity: the server assigned device id " + deviceID_ + " -> " + deviceID; });
  // Saved before the member changes: if the write throws, the old ID stays in use, no signal is
  // sent and recordRegistration returns the error's text.
  fileStore_.save(recordToWrite(deviceID, isServerRegistered_));
  deviceID_ = deviceID;
  emit deviceIDChanged();
}

void IdentityStore::markServerRegistered() {
  MainThreadCheck::require();
  if (isServerRegistered_) return;
  try {
    // The flag is passed as true while the member is still false; a failed write is logged and
    // does not stop the member from being set below.
    fileStore_.save(recordToWrite(deviceID_, true));
  } catch (const std::exception &error) {
    // The service accepted the registration either way; the file catches up at its next write.
    FHLog::error(
        [&] { return "identity: the registration could not be written to the identity file: " + describe(error); });
  }
  isServerRegistered_ = true;
  emit serverRegisteredChanged();
}

void IdentityStore::storeDeviceIDCertificate(const std::optional<std::string> &certificate,
                                             const std::string &deviceID) {
  MainThreadCheck::require();
  // A certificate may arrive for an ID that is no longer ours, for example after adopt took a new
  // one; it is dropped without a log entry.
  if (deviceID != deviceID_ || !certificate || certificate->empty()) return;
  // An unchanged certificate ends here, which saves a write to the secret store.
  if (certificates().certificate(deviceID_) == certificate) return;
  if (!DeviceIDCertificates::isWellFormed(*certificate)) {
    FHLog::error([] { return "identity: ignored a malformed Device ID certificate"; });
    return;
  }
  auto updated = certificates();
  updated.confirmed(deviceID_, *certificate);
  saveCertificates(updated);
}

DeviceIDCertificates IdentityStore::certificates() const {
  try {
    return secrets_.deviceIDCertificates(deviceID_);
  } catch (const std::exception &error) {
    FHLog::error([&] { return "identity: the stored Device ID certificates could not be read: " + describe(error); });
    // An unreadable store yields an empty set, so callers carry on as if no certificate were held.
    return {};
  }
}

void IdentityStore::saveCertificates(const DeviceIDCertificates &certificates) const {
  try {
    // A failure is only logged, so recordRegistrationOrThrow still goes on to mark the computer as
    // registered.
    secrets_.saveDeviceIDCertificates(certificates);
  } catch (const std::exception &error) {
    FHLog::error([&] { return "identity: the Device ID certificates could not be stored: " + describe(error); });
  }
}

// ---- the access code ----

std::string IdentityStore::formattedAccessCode() const { return TolvaneCore::AccessCode::formatted(accessCode_); }

// Replaces the access code, drops the trusted controllers and tells the service through the sink.
// The result carries the new code and, if the sink reported one, the failure; the new code stays
// in force either way.
QCoro::Task<IdentityStore::Refresh> IdentityStore::refreshAccessCode() {
  MainThreadCheck::require();
  const std::string previous = accessCode_;
  std::string code = TolvaneCore::AccessCode::generate();
  // Draws again if the generator happens to repeat the current code, so a refresh really changes
  // it.
  while (code == previous)
    code = TolvaneCore::AccessCode::generate();

  // The new code is stored before anything is removed: if this throws, the old code and the
  // trusted controllers are still in place.
  secrets_.saveAccessCode(code);
  secrets_.blobs().remove(SecretAccount::trustedControllers);
  secrets_.changes()->trustedControllersChanged();
  secrets_.resetControllerGuessCounters();

  // Numbers this refresh so that a late answer can be recognised. If refresh 1 is still waiting
  // when refresh 2 starts, the counter is 2 when the first answer arrives, and 1 no longer
  // matches.
  const auto generation = ++refreshGeneration_;
  accessCode_ = code;
  emit accessCodeChanged();
  setLastRefreshError(std::nullopt);

  AccessCodeSink *const sink = this->sink();
  if (sink == nullptr) {
    // Nobody can tell the service now; the next signalling client announces it after it
    // authenticates.
    pendingAnnouncement_ = true;
    co_return Refresh{std::move(code), std::nullopt};
  }

  // Set before the call and cleared only on success, so a failed or interrupted announcement stays
  // marked as owed.
  pendingAnnouncement_ = true;
  // Taken before the wait, because the store may be destroyed while the sink is working.
  const auto alive = alive_.token();
  auto failure = co_await sink->accessCodeDidChange(deviceID_);
  // The token is tested first, so the counter is not read once the store is gone. An overtaken
  // refresh leaves the flag and error text to the newer one but still returns its own code.
  if (!alive || generation != refreshGeneration_) co_return Refresh{std::move(code), std::move(failure)};
  if (failure) {
    setLastRefreshError(refreshNotToldSentence);
  } else {
    pendingAnnouncement_ = false;
  }
  co_return Refresh{std::move(code), std::move(failure)};
}

// For an announcement made outside refreshAccessCode: it settles the owed announcement and clears
// the error of an earlier attempt.
void IdentityStore::accessCodeAnnounced() {
  MainThreadCheck::require();
  pendingAnnouncement_ = false;
  setLastRefreshError(std::nullopt);
}

void IdentityStore::setSink(AccessCodeSink *sink) {
  MainThreadCheck::require();
  holdSink(sink);
}

void IdentityStore::holdSink(AccessCodeSink *sink) {
  sink_ = sink;
  auto *object = dynamic_cast<QObject *>(sink);
  // Remembered separately, because sinkObject_ is null both for a sink that is no QObject and for
  // one that has been destroyed.
  sinkIsObject_ = object != nullptr;
  sinkObject_ = object;
}

AccessCodeSink *IdentityStore::sink() const {
  MainThreadCheck::require();
  // A destroyed QObject sink is reported as none instead of returning the stale sink_. A sink of
  // another type cannot be tracked, so its owner must call setSink with null or another sink
  // before it goes away.
  if (sinkIsObject_ && sinkObject_.isNull()) return nullptr;
  return sink_;
}

void IdentityStore::setLastRefreshError(std::optional<std::string> text) {
  // The same text again sends no signal.
  if (lastRefreshError_ == text) return;
  lastRefreshError_ = std::move(text);
  emit lastRefreshErrorChanged();
}

// ---- derived values ----

std::string IdentityStore::formattedDeviceID() const { return DeviceID::formatted(deviceID_); }

std::string IdentityStore::storagePath() const { return fileStore_.fileURL().string(); }

std::string IdentityStore::storageDisplayPath() const {
  // Falls back to the full path when the storage has no shorter form to display.
  return DeviceKeyStorage::file(fileStore_.fileURL()).displayPath().value_or(storagePath());
}

KeyProtectionSummary IdentityStore::keyProtection() const {
  return KeyProtectionSummary::make(keyStorage_, secretStorageMode_, keyStorageNote_);
}

// ---- reset ----

void IdentityStore::resetIdentity(const IdentityFileStore &fileStore, DeviceKeyBlobStore &blobStore,
                                  std::optional<SecretStore> secrets) {
  if (fileStore.isDefaultLocation()) {
    // A developer identity keeps its key in the file; only the default folder's keychain items go.
    for (const auto account : {DeviceKeyAccount::secureEnclave, DeviceKeyAccount::software}) {
      // Each removal has its own try, so a failure on one key does not keep the other from being
      // removed, and neither stops the reset.
      try {
        blobStore.remove(account);
      } catch (const std::exception &error) {
        FHLog::error([&] {
          return "identity: the reset could not remove " + std::string(DeviceKeyAccount(account).rawValue()) + ": " +
                 describe(error);
        });
      }
    }
  }

  const SecretStore store = secrets ? std::move(*secrets) : SecretStore::forThisMac(fileStore);
  // Without the access code and the trusted controllers gone, a "new" identity would keep
  // answering the old code and admitting the old controllers; the file stays so the reset can be
  // repeated.
  std::optional<std::string> blockingFailure;
  for (const auto account : SecretAccount::allCases) {
    // Some entries are meant to outlive an identity and are left alone.
    if (SecretAccount(account).survivesReset()) continue;
    try {
      store.blobs().remove(account);
    } catch (const std::exception &error) {
      const std::string text = describe(error);
      FHLog::error([&] {
        return "identity: the reset could not remove " + std::string(SecretAccount(account).rawValue()) + ": " + text;
      });
      // Only the access code and the trusted controllers can block the reset, and the first
      // failure's text is the one reported. The loop goes on regardless, so as much as possible is
      // removed; other failures are just logged.
      if (!blockingFailure && (account == SecretAccount::accessCode || account == SecretAccount::trustedControllers)) {
        blockingFailure = text;
      }
    }
  }
  // Sent before the throw, because the trusted controllers may be gone even when removing the
  // access code failed.
  store.changes()->trustedControllersChanged();
  if (blockingFailure) throw IdentityFileError::io(*blockingFailure);

  // Whether a file was there to remove makes no difference: none is there now.
  (void)fileStore.reset();
}
