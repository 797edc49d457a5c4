// Typed access to this machine's secret records: its access code, remembered codes of other
// machines, trusted controllers, the guess ledger, Device ID certificates, host-key pins and the
// host settings. Each record is one JSON value under one SecretAccount in a byte store.
//
// A cheap value: copies share the byte store and the change counter. Nothing is cached: every
// operation reads the current bytes and every change rewrites its whole record. Operations are
// synchronous and used on the main thread. Byte-store failures (KeychainError, SecureFileError)
// are thrown unchanged; a record that exists but does not decode throws
// SecretStoreError::unreadable and is left as it is. Invalid input (a code that does not
// canonicalise, an empty key) is ignored without failing.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "FarHandCore/Identity/DeviceIDCertificates.h"
#include "FarHandCore/Identity/HostSettings.h"
#include "FarHandCore/Identity/SecretBlobStore.h"
#include "FarHandCore/Identity/SecretStoreChanges.h"
#include "FarHandCore/Identity/TrustedController.h"
#include "TolvaneCore/GuessCounter.h"

class IdentityFileStore;

class SecretStore {
 public:
  explicit SecretStore(std::shared_ptr<SecretBlobStore> blobs);

  // The keychain for the system default identity folder, owner-only record files in any other.
  static SecretStore forThisMac(const IdentityFileStore &fileStore);

  std::shared_ptr<SecretStoreChanges> changes() const { return changes_; }
  SecretBlobStore &blobs() const { return *blobs_; }

  std::optional<std::string> accessCode() const;
  void saveAccessCode(const std::string &code) const;

  // The remembered code of that computer; none while it is withheld (below).
  std::optional<std::string> peerCode(const std::string &deviceID) const;
  // Stores the code; a stored code is no longer withheld.
  void rememberPeerCode(const std::string &code, const std::string &deviceID) const;
  // Removes the remembered code. It is withheld from peerCode() first, by every copy of this store
  // and for as long as the process runs, so a code whose removal fails (and is thrown) is still
  // never offered again.
  void forgetPeerCode(const std::string &deviceID) const;

  // Keyed by the controller's canonical device key. Keys given in another encoding are
  // canonicalised; a key that does not canonicalise is ignored (logged) like an empty one.
  std::map<std::string, TrustedController> trustedControllers() const;
  // The entry of a controller looked up by its canonical key, whatever encoding is given.
  std::optional<TrustedController> trustedController(const std::string &pubkey) const;
  void recordTrustedController(const std::string &pubkey, const std::string &label,
                               std::chrono::system_clock::time_point now) const;
  void remove(const std::string &pubkey) const;
  void revokeControllers() const;

  std::optional<TolvaneCore::GuessCounter> guessCounter(const std::string &key) const;
  // Stores the counter, prunes the whole book and writes it; a pruning failure writes nothing.
  void saveGuessCounter(const TolvaneCore::GuessCounter &counter, const std::string &key) const;
  // Keeps only the host-wide counter; writes nothing when that changes nothing.
  void resetControllerGuessCounters() const;

  DeviceIDCertificates deviceIDCertificates(const std::string &currentDeviceID) const;
  void saveDeviceIDCertificates(const DeviceIDCertificates &certificates) const;

  std::map<std::string, std::string> hostKeyPins() const;
  std::map<std::string, std::string> pendingHostKeys() const;
  void saveHostKeyPins(const std::map<std::string, std::string> &pins) const;
  void savePendingHostKeys(const std::map<std::string, std::string> &pending) const;

  std::optional<HostSettings> hostSettings() const;
  void saveHostSettings(const HostSettings &settings) const;

  // Removes every record but "host-settings", ignoring failures, then bumps the counter once.
  void discardEverything() const;

 private:
  std::optional<nlohmann::json> read(SecretAccount account) const;
  template <typename Value>
  std::map<std::string, Value> map(SecretAccount account) const;
  void write(SecretAccount account, const nlohmann::json &value) const;

  std::shared_ptr<SecretStoreChanges> changes_;
  std::shared_ptr<SecretBlobStore> blobs_;
  // Device IDs whose remembered code was forgotten in this process (see forgetPeerCode).
  std::shared_ptr<std::set<std::string>> withheldPeerCodes_;
};
