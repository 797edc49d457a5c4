/*
 * Turns typed requests into whole-record reads and writes on the byte store. Getters go through
 * read(), or map() for keyed records, and setters end in write(). A change to one entry loads the
 * full map, edits it and writes it back, so an unreadable record throws before anything is
 * overwritten, and two interleaved changes to one record would lose one of them. Changes to
 * trusted controllers are announced only after the store call has returned, so a view that reloads
 * on the signal finds the new state.
 */
#include "FarHandCore/Identity/SecretStore.h"

#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Config/StoredJSON.h"
#include "FarHandCore/Identity/IdentityFileStore.h"
#include "FarHandCore/Identity/KeychainBlobs.h"
#include "FarHandCore/Identity/SecretFileStore.h"
#include "FarHandCore/Identity/SecretStorage.h"
#include "FarHandCore/Identity/SecretStoreError.h"
#include "TolvaneCore/AccessCode.h"
#include "TolvaneCore/CoreTime.h"
#include "TolvaneCore/DevicePublicKey.h"
#include "TolvaneCore/GuessLedger.h"
#include "TolvaneCore/GuessLedgerBook.h"

namespace {

// Gives one spelling per device key, so the same controller cannot be stored twice under different
// encodings. An empty key gives none silently; a malformed one is logged without its text.
std::optional<std::string> canonicalControllerKey(const std::string &pubkey) {
  if (pubkey.empty()) return std::nullopt;
  try {
    return TolvaneCore::DevicePublicKey::canonical(pubkey);
  } catch (const std::exception &) {
    FHLog::error([] { return "identity: ignored a controller key that is not a device key"; });
    return std::nullopt;
  }
}

}  // namespace

// The counter and the withheld set are held by pointer, so copies of a store share them and the
// const methods can still change them.
SecretStore::SecretStore(std::shared_ptr<SecretBlobStore> blobs)
    : changes_(std::make_shared<SecretStoreChanges>()),
      blobs_(std::move(blobs)),
      withheldPeerCodes_(std::make_shared<std::set<std::string>>()) {}

SecretStore SecretStore::forThisMac(const IdentityFileStore &fileStore) {
  // Only this branch asks SecretStorage, so opening a store in another folder triggers no keychain
  // probe.
  if (fileStore.isDefaultLocation()) {
    return SecretStore(
        std::make_shared<KeychainBlobs<SecretAccount>>(SecretStorage::mode(), SecretStorage::accessGroup(),
                                                       SecretStorage::downgradeRefused(), SecretStorage::backend()));
  }
  return SecretStore(std::make_shared<SecretFileStore>(fileStore.directory()));
}

std::optional<nlohmann::json> SecretStore::read(SecretAccount account) const {
  const auto bytes = blobs_->load(account);
  if (!bytes) return std::nullopt;
  auto json = StoredJSON::decode(std::string_view(reinterpret_cast<const char *>(bytes->data()), bytes->size()));
  // Absent and undecodable stay distinct: callers treat none as an empty record, and doing so for
  // damaged data would let the next save replace it.
  if (!json) throw SecretStoreError::unreadable(account);
  return json;
}

template <typename Value>
std::map<std::string, Value> SecretStore::map(SecretAccount account) const {
  const auto json = read(account);
  if (!json) return {};
  try {
    // This throw leaves the try block untouched, since the handler takes only JSON exceptions. The
    // handler covers an object whose values have the wrong type, so both cases reach the caller as
    // the same error.
    if (!json->is_object()) throw SecretStoreError::unreadable(account);
    return json->get<std::map<std::string, Value>>();
  } catch (const nlohmann::json::exception &) {
    throw SecretStoreError::unreadable(account);
  }
}

void SecretStore::write(SecretAccount account, const nlohmann::json &value) const {
  const auto text = StoredJSON::encode(value);
  // The span only views the local text, which stays alive until save() returns.
  blobs_->save(std::span(reinterpret_cast<const std::uint8_t *>(text.data()), text.size()), account);
}

std::optional<std::string> SecretStore::accessCode() const {
  const auto json = read(SecretAccount::accessCode);
  if (!json) return std::nullopt;
  if (!json->is_string()) throw SecretStoreError::unreadable(SecretAccount::accessCode);
  return TolvaneCore::AccessCode::canonicalize(json->get<std::string>());
}

void SecretStore::saveAccessCode(const std::string &code) const {
  const auto canonical = TolvaneCore::AccessCode::canonicalize(code);
  if (!canonical) return;
  write(SecretAccount::accessCode, *canonical);
}

std::optional<std::string> SecretStore::peerCode(const std::string &deviceID) const {
  // Checked before the record is read, so a forgotten code stays hidden even if it is still
  // stored.
  if (withheldPeerCodes_->contains(deviceID)) return std::nullopt;
  const auto codes = map<std::string>(SecretAccount::peerCodes);
  const auto found = codes.find(deviceID);
  if (found == codes.end()) return std::nullopt;
  return TolvaneCore::AccessCode::canonicalize(found->second);
}

void SecretStore::rememberPeerCode(const std::string &code, const std::string &deviceID) const {
  const auto canonical = TolvaneCore::AccessCode::canonicalize(code);
  if (!canonical) return;
  auto codes = map<std::string>(SecretAccount::peerCodes);
  codes[deviceID] = *canonical;
  write(SecretAccount::peerCodes, codes);
  // Comes after the write: if saving throws, a forgotten device stays withheld and its old code
  // does not reappear.
  withheldPeerCodes_->erase(deviceID);
}

void SecretStore::forgetPeerCode(const std::string &deviceID) const {
  // Must precede the read and the write, as either can throw. The ID is added even when no code is
  // stored for it.
  withheldPeerCodes_->insert(deviceID);
  auto codes = map<std::string>(SecretAccount::peerCodes);
  if (codes.erase(deviceID) == 0) return;
  write(SecretAccount::peerCodes, codes);
}

std::map<std::string, TrustedController> SecretStore::trustedControllers() const {
  return map<TrustedController>(SecretAccount::trustedControllers);
}

std::optional<TrustedController> SecretStore::trustedController(const std::string &pubkey) const {
  const auto key = canonicalControllerKey(pubkey);
  if (!key) return std::nullopt;
  const auto controllers = trustedControllers();
  const auto found = controllers.find(*key);
  if (found == controllers.end()) return std::nullopt;
  return found->second;
}

void SecretStore::recordTrustedController(const std::string &pubkey, const std::string &label,
                                          std::chrono::system_clock::time_point now) const {
  const auto key = canonicalControllerKey(pubkey);
  if (!key) return;
  auto controllers = trustedControllers();
  // Times are cut to whole seconds. An entry first seen at 100 and recorded again at 250.7 with an
  // empty label keeps firstSeen 100 and its old label, and gets lastSeen 250.
  const auto nowSeconds = std::chrono::floor<std::chrono::seconds>(now);
  const auto earlier = controllers.find(*key);
  TrustedController entry;
  entry.firstSeen = earlier != controllers.end() ? earlier->second.firstSeen : nowSeconds;
  entry.label = !label.empty() ? label : (earlier != controllers.end() ? earlier->second.label : std::string());
  entry.lastSeen = nowSeconds;
  controllers[*key] = entry;
  write(SecretAccount::trustedControllers, controllers);
  changes_->trustedControllersChanged();
}

void SecretStore::remove(const std::string &pubkey) const {
  auto controllers = trustedControllers();
  // The entry is found under the canonical key whatever encoding the caller passes; an entry
  // stored under another spelling is still removed by its exact text.
  auto found = controllers.find(pubkey);
  // The exact text is tried first, and one call removes at most one entry. If neither spelling is
  // found, nothing is written and no change is announced.
  if (found == controllers.end()) {
    if (const auto key = canonicalControllerKey(pubkey)) found = controllers.find(*key);
  }
  if (found == controllers.end()) return;
  controllers.erase(found);
  write(SecretAccount::trustedControllers, controllers);
  changes_->trustedControllersChanged();
}

void SecretStore::revokeControllers() const {
  // Deletes the record without decoding it, so revoking works even when the record is unreadable.
  // If the removal throws, the counter is not bumped.
  blobs_->remove(SecretAccount::trustedControllers);
  changes_->trustedControllersChanged();
}

std::optional<TolvaneCore::GuessCounter> SecretStore::guessCounter(const std::string &key) const {
  const auto counters = map<TolvaneCore::GuessCounter>(SecretAccount::guessCounters);
  const auto found = counters.find(key);
  if (found == counters.end()) return std::nullopt;
  return found->second;
}

void SecretStore::saveGuessCounter(const TolvaneCore::GuessCounter &counter, const std::string &key) const {
  if (key.empty()) return;
  auto counters = map<TolvaneCore::GuessCounter>(SecretAccount::guessCounters);
  counters[key] = counter;
  // The new counter is already in the map here, so it is subject to the same pruning as the older
  // ones.
  const auto pruned = TolvaneCore::GuessLedgerBook::pruned(
      counters, std::chrono::time_point_cast<TolvaneCore::CoreSeconds>(std::chrono::system_clock::now()));
  write(SecretAccount::guessCounters, pruned);
}

void SecretStore::resetControllerGuessCounters() const {
  auto counters = map<TolvaneCore::GuessCounter>(SecretAccount::guessCounters);
  const auto before = counters.size();
  std::erase_if(counters, [](const auto &entry) { return entry.first != TolvaneCore::GuessLedger::hostKey; });
  // Entries are only erased, so an equal size means an equal map. With the host entry and two
  // controllers the size goes from 3 to 1 and is written; with the host entry alone it stays 1 and
  // is not.
  if (counters.size() == before) return;
  write(SecretAccount::guessCounters, counters);
}

DeviceIDCertificates SecretStore::deviceIDCertificates(const std::string &currentDeviceID) const {
  const auto json = read(SecretAccount::deviceIDCertificate);
  if (!json) return {};
  // Two stored shapes are accepted. A table is used as it is; a bare string is a single
  // certificate, which is filed under the caller's current device ID. A string that is not well
  // formed counts as no certificates, while any other JSON is an error. Nothing is written back
  // here.
  if (auto table = DeviceIDCertificates::fromJSON(*json)) return *table;
  if (!json->is_string()) throw SecretStoreError::unreadable(SecretAccount::deviceIDCertificate);
  const auto single = json->get<std::string>();
  if (!DeviceIDCertificates::isWellFormed(single)) return {};
  return DeviceIDCertificates({{currentDeviceID, single}}, std::nullopt);
}

void SecretStore::saveDeviceIDCertificates(const DeviceIDCertificates &certificates) const {
  write(SecretAccount::deviceIDCertificate, certificates.toJSON());
}

std::map<std::string, std::string> SecretStore::hostKeyPins() const {
  return map<std::string>(SecretAccount::hostKeyPins);
}

std::map<std::string, std::string> SecretStore::pendingHostKeys() const {
  return map<std::string>(SecretAccount::pendingHostKeys);
}

void SecretStore::saveHostKeyPins(const std::map<std::string, std::string> &pins) const {
  write(SecretAccount::hostKeyPins, pins);
}

void SecretStore::savePendingHostKeys(const std::map<std::string, std::string> &pending) const {
  write(SecretAccount::pendingHostKeys, pending);
}

std::optional<HostSettings> SecretStore::hostSettings() const {
  const auto json = read(SecretAccount::hostSettings);
  if (!json) return std::nullopt;
  try {
    // Settings that parse as JSON but do not fit HostSettings raise the same error as undecodable
    // bytes.
    return json->get<HostSettings>();
  } catch (const nlohmann::json::exception &) {
    throw SecretStoreError::unreadable(SecretAccount::hostSettings);
  }
}

void SecretStore::saveHostSettings(const HostSettings &settings) const { write(SecretAccount::hostSettings, settings); }

void SecretStore::discardEverything() const {
  // Each removal has its own try block, so one failure does not keep the later records from being
  // removed. The single announcement follows the loop whatever failed.
  for (const auto account : SecretAccount::allCases) {
    if (SecretAccount(account).survivesReset()) continue;
    try {
      blobs_->remove(account);
    } catch (const std::exception &) {
      // An identity reset goes on past records it cannot remove.
    }
  }
  changes_->trustedControllersChanged();
}
