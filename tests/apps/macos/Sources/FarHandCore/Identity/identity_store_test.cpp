// The identity store over in-memory keychains and a temporary identity folder: opening and
// creating identities in both modes, the access code, registration records and the reset.
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "FarHandCore/Identity/DeviceKey.h"
#include "FarHandCore/Identity/DeviceKeyError.h"
#include "FarHandCore/Identity/DeviceKeyPolicy.h"
#include "FarHandCore/Identity/IdentityRegistrationError.h"
#include "FarHandCore/Identity/IdentityStore.h"
#include "FarHandCore/Identity/InMemoryDeviceKeyStore.h"
#include "FarHandCore/Identity/InMemorySecretStore.h"
#include "FarHandCore/Identity/KeychainDeviceKey.h"
#include "FarHandCore/Identity/KeychainError.h"
#include "FarHandCore/Identity/SecretStoreError.h"
#include "QtTestLoop.h"
#include "TolvaneCore/AccessCode.h"
#include "TolvaneCore/Base64.h"
#include "TolvaneCore/DevicePublicKey.h"
#include "TolvaneCore/GuessCounter.h"

namespace {

using nlohmann::json;

// Secrets are stored as raw bytes; these two helpers convert to and from text so that records can
// be written and compared as literals.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }
std::string text(const std::vector<std::uint8_t> &bytes) { return {bytes.begin(), bytes.end()}; }

// A certificate of the accepted shape: base64 of 0x30, length, then that many bytes.
std::string certificate(std::uint8_t fill) {
  std::vector<std::uint8_t> der{0x30, 8};
  // Two header bytes plus the 8 that the length byte promises make 10. resize fills only the added
  // bytes, so certificate(1) and certificate(2) differ in content but share a valid shape.
  der.resize(10, fill);
  return TolvaneCore::Base64::encode(der);
}

// Secret records in memory that count reads and can fail the removal of chosen records.
class RecordingSecrets final : public SecretBlobStore {
 public:
  InMemorySecretStore inner;
  // Counts loads, saves and removals alike, so zero proves that the store was not touched at all,
  // not even read.
  int operations = 0;
  std::set<SecretAccount> failingRemovals;

  std::optional<std::vector<std::uint8_t>> load(SecretAccount account) override {
    ++operations;
    return inner.load(account);
  }
  void save(std::span<const std::uint8_t> data, SecretAccount account) override {
    ++operations;
    inner.save(data, account);
  }
  void remove(SecretAccount account) override {
    ++operations;
    // Thrown before the inner store is called, so the record really stays. The attempt has already
    // been counted.
    if (failingRemovals.contains(account)) throw KeychainError::status(KeychainStatus::unreachable);
    inner.remove(account);
  }
};

// A sink that answers with a scripted failure and records what it was told.
class ScriptedSink final : public AccessCodeSink {
 public:
  // Empty means that the announcement succeeds. It is read on each call, so a test can change the
  // outcome between two refreshes.
  std::optional<Failure> answer;
  std::vector<std::string> told;
  QCoro::Task<farhand::OptionalError<Failure>> accessCodeDidChange(std::string deviceID) override {
    told.push_back(deviceID);
    std::optional<Failure> reply = answer;  // co_return moves from what it is given
    co_return reply;
  }
};

class IdentityStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // QCoro::waitFor runs a Qt event loop, so the application object has to exist before any test
    // waits for a refresh.
    farhand::testing::testApplication();
    char pattern[] = "/tmp/identity-store-test-XXXXXX";
    directory = mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(directory); }

  IdentityFileStore fileStore() const {
    return IdentityFileStore(directory, [this] {
      // The hook reads failWrites through the fixture each time it runs, so flipping the flag
      // affects stores that are already open. Throwing here stands for a full disk: the file on
      // disk keeps its former contents.
      if (failWrites) throw IdentityFileError::io("Could not write identity.json: disk full");
    });
  }
  // Keychain mode (the default folder's behaviour) over the in-memory stores.
  std::unique_ptr<IdentityStore> openKeychain() {
    // The last argument picks the mode: false for the keychain, true for a developer folder. Both
    // helpers pass the same key store, secrets and folder, so opening a second time acts like a
    // relaunch over whatever the first left behind.
    return std::make_unique<IdentityStore>(fileStore(), deviceKeys, SecretStore(secretBlobs), false);
  }
  std::unique_ptr<IdentityStore> openDevFile() {
    return std::make_unique<IdentityStore>(fileStore(), deviceKeys, SecretStore(secretBlobs), true);
  }
  // Gives the raw text and not parsed JSON, so a test can show that a file was not rewritten even
  // with equal fields.
  std::string fileText() const {
    std::ifstream in(directory / "identity.json");
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
  }
  json fileJSON() const { return json::parse(fileText()); }
  void writeFile(const json &contents) const {
    // The temporary stream is closed at the end of this statement, before the mode is changed.
    // Access for the owner alone matches what the file store enforces; wider modes would be
    // tightened and reported on load.
    std::ofstream(directory / "identity.json") << contents.dump(2);
    std::filesystem::permissions(directory / "identity.json",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  // Builds the file of an existing, registered identity. Without a private key the field is left
  // out entirely, not written as null, because the keychain cases need a record that simply has no
  // key in it.
  json legacyRecord(const std::optional<std::string> &privateKey, const std::string &keyStorage) const {
    json record = {{"schemaVersion", 1},
                   {"deviceId", "234567891"},
                   {"createdAt", "2025-03-01T10:00:00Z"},
                   {"serverRegistered", true},
                   {"keyStorage", keyStorage}};
    if (privateKey) record["privateKey"] = *privateKey;
    return record;
  }
  // Opens a store and returns the message of the expected error type, or "<opened>" if nothing was
  // thrown. An exception of another type passes through and fails the test, so a wrong kind of
  // error cannot be mistaken for the right one.
  template <typename Error>
  std::string failureOf(const std::function<void()> &open) {
    try {
      open();
    } catch (const Error &error) {
      return error.what();
    }
    return "<opened>";
  }

  std::filesystem::path directory;
  bool failWrites = false;
  InMemoryDeviceKeyStore deviceKeys;
  // Shared ownership keeps the records reachable after a store is closed, so tests can inspect or
  // alter them between two launches.
  std::shared_ptr<InMemorySecretStore> secretBlobs = std::make_shared<InMemorySecretStore>();
};

TEST_F(IdentityStoreTest, FirstLaunchCreatesAnIdentityAndTheSecondLoadsItWithoutWriting) {
  std::string deviceID, code, publicKey, written;
  {
    const auto store = openKeychain();
    deviceID = store->deviceID();
    code = store->accessCode();
    publicKey = store->publicKeyBase64();
    ASSERT_EQ(deviceID.size(), 9u);
    // The Device ID is nine digits and must not begin with zero.
    EXPECT_NE(deviceID[0], '0');
    EXPECT_EQ(TolvaneCore::AccessCode::canonicalize(code), code);
    // The code is stored as a JSON string, so the quotation marks belong to the stored bytes.
    EXPECT_EQ(text(secretBlobs->blobs.at(SecretAccount::accessCode)), "\"" + code + "\"");
    EXPECT_FALSE(store->isServerRegistered());
    EXPECT_EQ(store->keyStorage(), DeviceKeyStorage::keychain());
    EXPECT_TRUE(deviceKeys.blobs.contains(DeviceKeyAccount::software));
    // No Secure Enclave here at all: the keychain key is the strongest there is, with no note.
    EXPECT_FALSE(store->keyStorageNote());
    EXPECT_FALSE(store->secretStorageMode()) << "only the keychain family has a storage mode";

    const auto file = fileJSON();
    EXPECT_EQ(file["schemaVersion"], 1);
    EXPECT_EQ(file["deviceId"], deviceID);
    EXPECT_EQ(file["keyStorage"], "keychain");
    EXPECT_EQ(file["serverRegistered"], false);
    EXPECT_FALSE(file.contains("accessCode"));
    EXPECT_FALSE(file.contains("privateKey"));
    EXPECT_EQ(std::string(file["createdAt"]).size(), std::string("2025-03-01T10:00:00Z").size()) << "whole seconds";
    // Saved while the first store is open, for a comparison of the whole text after the second
    // launch.
    written = fileText();
  }
  const auto modified = std::filesystem::last_write_time(directory / "identity.json");
  failWrites = true;  // a second launch must not write
  const auto again = openKeychain();
  EXPECT_EQ(again->deviceID(), deviceID);
  EXPECT_EQ(again->accessCode(), code);
  EXPECT_EQ(again->publicKeyBase64(), publicKey);
  EXPECT_EQ(fileText(), written);
  // The time catches a rewrite with identical contents, which the text comparison above would
  // miss. Together with the failing write hook it shows that the second launch only reads.
  EXPECT_EQ(std::filesystem::last_write_time(directory / "identity.json"), modified);
}

TEST_F(IdentityStoreTest, DeveloperFolderKeepsTheKeyInTheFile) {
  std::string publicKey;
  {
    const auto store = openDevFile();
    publicKey = store->publicKeyBase64();
    EXPECT_EQ(store->keyStorage().kind(), DeviceKeyStorage::Kind::file);
    EXPECT_EQ(store->keyStorageLabel(), "file (dev)");
    EXPECT_FALSE(store->keyStorageNote());
    // The file is marked as the key's home and holds the key itself, the reverse of the keychain
    // mode above, where privateKey must be absent.
    EXPECT_EQ(fileJSON()["keyStorage"], "file");
    EXPECT_TRUE(fileJSON().contains("privateKey"));
  }
  EXPECT_TRUE(deviceKeys.blobs.empty()) << "a developer identity never touches the keychain";
  EXPECT_EQ(openDevFile()->publicKeyBase64(), publicKey);

  // A developer folder cannot open an identity whose key lives in the keychain.
  writeFile(legacyRecord(std::nullopt, "keychain"));
  // The whole message is compared: the path, the reason in brackets, and the promise that the file
  // was not replaced. The developer mode refuses here and does not create a fresh key under the
  // old Device ID.
  EXPECT_EQ(failureOf<IdentityFileError>([&] { openDevFile(); }),
            "The identity file at " + (directory / "identity.json").string() +
                " parsed but its contents are not valid (this identity's key lives in the login keyring, and "
                "TOLVANE_DEV_IDENTITY_DIR cannot reach it). It has NOT been replaced. Restore it from a backup, or "
                "choose Reset Identity.");
}

TEST_F(IdentityStoreTest, StoredKeysThatAreGoneAreReportedAndResettable) {
  const struct {
    std::string keyStorage;
    std::string reason;
  } cases[] = {
      {"secureEnclave", "this identity's Secure Enclave key is no longer in the login keyring"},
      {"keychain", "this identity's key is no longer in the login keyring"},
  };
  for (const auto &item : cases) {
    SCOPED_TRACE(item.keyStorage);
    // The record names a key store, but deviceKeys is still empty, so the key counts as lost. Each
    // storage kind has its own sentence.
    writeFile(legacyRecord(std::nullopt, item.keyStorage));
    const auto before = fileText();
    try {
      openKeychain();
      ADD_FAILURE() << "opened";
    } catch (const IdentityFileError &error) {
      EXPECT_EQ(error.reason(), item.reason);
      EXPECT_TRUE(error.isResettable());
    }
    // A lost key must not lead to a silent new identity: the file stays byte for byte, and
    // replacing it is left to an explicit reset.
    EXPECT_EQ(fileText(), before);
  }
}

TEST_F(IdentityStoreTest, DamagedOrNewerFilesAreReportedAndNeverReplaced) {
  json newer = legacyRecord(std::nullopt, "keychain");
  newer["schemaVersion"] = 2;
  // One text does not parse; the other parses but has schemaVersion 2, which is newer than the
  // supported 1. Both must end in the same refusal to touch anything.
  for (const auto &contents : {std::string("{not json"), newer.dump()}) {
    SCOPED_TRACE(contents);
    // Written directly because writeFile takes JSON, and the first text is not JSON.
    std::ofstream(directory / "identity.json") << contents;
    std::filesystem::permissions(directory / "identity.json",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_THROW(openKeychain(), IdentityFileError);
    EXPECT_EQ(fileText(), contents);
    // The refusal comes before any key is created, so no stray device key is left behind either.
    EXPECT_TRUE(deviceKeys.blobs.empty());
  }
}

TEST_F(IdentityStoreTest, LegacyAccessCodeMovesIntoTheSecretStoreUnlessOneIsStored) {
  DeviceKey key;
  json record = legacyRecord(std::nullopt, "keychain");
  // The legacy form is lower case with hyphens. It is stored in canonical form, so abcd-efgh-jkmn
  // becomes the 12 symbols ABCDEFGHJKMN.
  record["accessCode"] = "abcd-efgh-jkmn";
  (void)KeychainDeviceKey::adopt(key, deviceKeys);  // only its stored key is used below

  writeFile(record);
  {
    const auto store = openKeychain();
    EXPECT_EQ(store->accessCode(), "ABCDEFGHJKMN");
    EXPECT_EQ(text(secretBlobs->blobs.at(SecretAccount::accessCode)), "\"ABCDEFGHJKMN\"");
    EXPECT_FALSE(fileJSON().contains("accessCode"));
    // Taking the code out rewrites the file, and the other fields, such as the registration mark,
    // must survive that.
    EXPECT_EQ(fileJSON()["serverRegistered"], true);
  }

  // With a valid code already stored, the stored one wins and the file is left as it is.
  secretBlobs->blobs[SecretAccount::accessCode] = bytes("\"QRSTVWXYZ012\"");
  writeFile(record);
  const auto before = fileText();
  EXPECT_EQ(openKeychain()->accessCode(), "QRSTVWXYZ012");
  EXPECT_EQ(fileText(), before);

  // A stored text that is no code counts as none: the legacy code replaces it.
  secretBlobs->blobs[SecretAccount::accessCode] = bytes("\"short\"");
  // The file needs no new setup: the launch above left the legacy code in it, and that is what now
  // replaces the unusable stored text.
  EXPECT_EQ(openKeychain()->accessCode(), "ABCDEFGHJKMN");
  EXPECT_EQ(text(secretBlobs->blobs.at(SecretAccount::accessCode)), "\"ABCDEFGHJKMN\"");

  // A record that is not a JSON string stops the launch.
  secretBlobs->blobs[SecretAccount::accessCode] = bytes("{}");
  // The stored {} is valid JSON but no string. Unlike "short", which is a string that fails as a
  // code, it is treated as unreadable, so the legacy code in the file does not replace it.
  try {
    openKeychain();
    ADD_FAILURE() << "opened";
  } catch (const SecretStoreError &error) {
    EXPECT_EQ(error, SecretStoreError::unreadable(SecretAccount::accessCode));
  }
}

TEST_F(IdentityStoreTest, LegacyFileKeyMovesIntoTheKeychainOrStaysForThisLaunch) {
  DeviceKey key;
  const auto raw = key.rawPrivateKey();
  const auto privateKey = TolvaneCore::Base64::encode(raw);

  // The keychain cannot take it: the file key serves this launch and the file keeps it.
  deviceKeys.isSealed = true;
  // The key store is sealed before the launch, so the move is tried and fails.
  writeFile(legacyRecord(privateKey, "file"));
  const auto before = fileText();
  {
    const auto store = openKeychain();
    EXPECT_EQ(store->publicKeyBase64(), key.publicKeyBase64());
    EXPECT_EQ(store->keyStorage().kind(), DeviceKeyStorage::Kind::file);
    EXPECT_EQ(store->keyStorageNote(), std::optional<std::string>(DeviceKeyPolicy::keyNotMovedNote));
    // The file must stay as it was, since at this point it holds the only lasting copy of the key.
    EXPECT_EQ(fileText(), before);
  }

  deviceKeys.isSealed = false;
  // The next launch tries the move again without being asked, now that the store accepts keys.
  const auto store = openKeychain();
  EXPECT_EQ(store->publicKeyBase64(), key.publicKeyBase64());
  EXPECT_EQ(store->keyStorage(), DeviceKeyStorage::keychain());
  EXPECT_FALSE(store->keyStorageNote());
  // The same raw key is moved, not a new one made, so the public key and the Device ID that
  // belongs with it stay valid.
  EXPECT_EQ(deviceKeys.blobs.at(DeviceKeyAccount::software), raw);
  // Once the keychain holds the key, the file loses its copy and names the new home.
  EXPECT_FALSE(fileJSON().contains("privateKey"));
  EXPECT_EQ(fileJSON()["keyStorage"], "keychain");
  EXPECT_EQ(fileJSON()["deviceId"], "234567891");
}

TEST_F(IdentityStoreTest, SignaturesVerifyWithThePublishedKey) {
  const auto store = openKeychain();
  const std::vector<std::uint8_t> message = bytes("hello");
  const auto signature = store->signer().sign(message);
  EXPECT_TRUE(store->verify(signature, message));
  // Checks the signature against the published text alone, as a peer would, and not through the
  // store that made it.
  EXPECT_TRUE(
      DeviceSigningKey::verifyWithDER(*TolvaneCore::Base64::decode(store->publicKeyBase64()), signature, message));
  // A change of one letter in the message must make the signature fail.
  EXPECT_FALSE(store->verify(signature, bytes("hellO")));
}

TEST_F(IdentityStoreTest, RefreshReplacesTheCodeAndForgetsControllers) {
  const auto store = openKeychain();
  const auto secrets = store->secrets();
  DeviceKey controller;
  secrets.recordTrustedController(controller.publicKeyBase64(), "desk", std::chrono::system_clock::now());
  // Counters carry their last failure in milliseconds since the epoch; the current time makes
  // these failures recent.
  const std::int64_t nowMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const auto controllerKey = TolvaneCore::DevicePublicKey::canonical(controller.publicKeyBase64());
  // Two counters are saved, one under "host" and one under the controller's canonical key. The
  // refresh must tell them apart: only the controller's goes.
  secrets.saveGuessCounter(TolvaneCore::GuessCounter{.failures = 1, .lastFailureMs = nowMs}, "host");
  secrets.saveGuessCounter(TolvaneCore::GuessCounter{.failures = 2, .lastFailureMs = nowMs}, controllerKey);
  // Proves that the counter can be read under this key beforehand, so its absence at the end is
  // the work of the refresh.
  ASSERT_TRUE(secrets.guessCounter(controllerKey));
  const auto changes = secrets.changes()->trustedControllers();
  ScriptedSink sink;
  store->setSink(&sink);

  // Several rounds show that each refresh gives a new code and is announced separately, also when
  // there are no controllers left to forget.
  for (int round = 0; round < 3; ++round) {
    const auto previous = store->accessCode();
    const auto refresh = QCoro::waitFor(store->refreshAccessCode());
    EXPECT_NE(refresh.code, previous);
    EXPECT_EQ(store->accessCode(), refresh.code);
    EXPECT_EQ(secrets.accessCode(), refresh.code);
    EXPECT_FALSE(refresh.announcementFailure);
  }
  EXPECT_FALSE(secretBlobs->blobs.contains(SecretAccount::trustedControllers));
  EXPECT_TRUE(secrets.guessCounter("host"));
  EXPECT_FALSE(secrets.guessCounter(controllerKey));
  // One notice per refresh: the controller list is empty after the first round, yet the later two
  // rounds still raise the count, which gives changes + 3.
  EXPECT_EQ(secrets.changes()->trustedControllers(), changes + 3);
  // The sink is told the Device ID once per round and is not given the new code.
  EXPECT_EQ(sink.told, std::vector<std::string>(3, store->deviceID()));
  EXPECT_FALSE(store->hasPendingAccessCodeAnnouncement());
  // The sink is declared after the store and is destroyed first, so it is detached here. It is no
  // QObject, so its end would go unnoticed.
  store->setSink(nullptr);
}

TEST_F(IdentityStoreTest, CodeTheServiceWasNotToldOfIsAnnouncedLater) {
  const auto store = openKeychain();
  ScriptedSink sink;
  sink.answer = AccessCodeSink::Failure{"not connected"};
  store->setSink(&sink);
  int errorChanges = 0;
  QObject::connect(store.get(), &IdentityStore::lastRefreshErrorChanged, [&] { ++errorChanges; });

  const auto refresh = QCoro::waitFor(store->refreshAccessCode());
  EXPECT_EQ(refresh.announcementFailure, sink.answer);
  // The refresh is not undone when the service cannot be told: the new code is in force and
  // stored, and only the announcement is still owed.
  EXPECT_EQ(store->accessCode(), refresh.code);
  EXPECT_EQ(store->secrets().accessCode(), refresh.code);
  EXPECT_EQ(store->lastRefreshError(), std::optional<std::string>(IdentityStore::refreshNotToldSentence));
  EXPECT_TRUE(store->hasPendingAccessCodeAnnouncement());

  // The signalling client announced it after authenticating.
  store->accessCodeAnnounced();
  EXPECT_FALSE(store->lastRefreshError());
  EXPECT_FALSE(store->hasPendingAccessCodeAnnouncement());
  // One signal when the sentence appeared and one when the announcement cleared it.
  EXPECT_EQ(errorChanges, 2);

  // A later successful refresh clears an earlier failure too.
  (void)QCoro::waitFor(store->refreshAccessCode());
  // The refresh just above failed again and set the error once more; from here on the sink answers
  // with success.
  sink.answer.reset();
  (void)QCoro::waitFor(store->refreshAccessCode());  // its effect is what is checked
  EXPECT_FALSE(store->lastRefreshError());
  EXPECT_FALSE(store->hasPendingAccessCodeAnnouncement());

  // Without a sink nothing fails, and the code waits for the next announcement.
  store->setSink(nullptr);
  const auto unsent = QCoro::waitFor(store->refreshAccessCode());
  // Having no sink differs from a sink that fails: no failure is returned and no error sentence is
  // shown, but the announcement is still marked as pending.
  EXPECT_FALSE(unsent.announcementFailure);
  EXPECT_FALSE(store->lastRefreshError());
  EXPECT_TRUE(store->hasPendingAccessCodeAnnouncement());
}

TEST_F(IdentityStoreTest, DestroyedQObjectSinkIsForgotten) {
  // This sink is also a QObject, which lets the store learn of its destruction. ScriptedSink has
  // no such link and must be detached by hand.
  struct ObjectSink : QObject, AccessCodeSink {
    QCoro::Task<farhand::OptionalError<Failure>> accessCodeDidChange(std::string) override { co_return std::nullopt; }
  };
  const auto store = openKeychain();
  auto sink = std::make_unique<ObjectSink>();
  store->setSink(sink.get());
  EXPECT_EQ(store->sink(), sink.get());
  sink.reset();
  // The pointer is cleared without a call to setSink, so the refresh below does not reach a dead
  // object and behaves as if no sink had been set.
  EXPECT_EQ(store->sink(), nullptr);
  (void)QCoro::waitFor(store->refreshAccessCode());  // its effect is what is checked
  EXPECT_TRUE(store->hasPendingAccessCodeAnnouncement());
}

TEST_F(IdentityStoreTest, RegistrationRefusesMalformedInputFromTheService) {
  const auto store = openKeychain();
  const auto deviceID = store->deviceID();
  // The first three Device IDs fail because the service must send exactly nine ASCII digits: one
  // is too short, one is grouped with spaces, and one uses full-width digits. Spaces are accepted
  // in the identity file but not here. The last Device ID is well formed and is refused for its
  // certificate.
  const struct {
    std::string deviceID;
    std::optional<std::string> certificate;
    std::string refusal;
  } cases[] = {
      {"12345678", std::nullopt, IdentityRegistrationError::malformedDeviceID().what()},
      {"123 456 789", std::nullopt, IdentityRegistrationError::malformedDeviceID().what()},
      {"１２３４５６７８９", std::nullopt, IdentityRegistrationError::malformedDeviceID().what()},
      {"123456789", "MAYCAQ==", "Tamberlowen could not confirm this computer\u2019s Device ID. Try again in a moment."},
  };
  for (const auto &item : cases) {
    SCOPED_TRACE(item.deviceID);
    // recordRegistration returns the refusal as text, or nothing on success. A refused answer must
    // change neither the Device ID nor the registration mark.
    EXPECT_EQ(store->recordRegistration(item.deviceID, item.certificate, std::nullopt), item.refusal);
    EXPECT_EQ(store->deviceID(), deviceID);
    EXPECT_FALSE(store->isServerRegistered());
  }
  // The certificate is checked before anything is stored, so a refused one leaves no record.
  EXPECT_FALSE(secretBlobs->blobs.contains(SecretAccount::deviceIDCertificate));
}

TEST_F(IdentityStoreTest, RegistrationAdoptsTheAssignedDeviceIDAndItsCertificate) {
  const auto store = openKeychain();
  int idChanges = 0, registeredChanges = 0;
  QObject::connect(store.get(), &IdentityStore::deviceIDChanged, [&] { ++idChanges; });
  QObject::connect(store.get(), &IdentityStore::serverRegisteredChanged, [&] { ++registeredChanges; });

  // The current Device ID with an empty certificate: only the registration mark changes.
  const auto current = store->deviceID();
  EXPECT_EQ(store->recordRegistration(current, std::string(), std::nullopt), std::nullopt);
  EXPECT_EQ(store->deviceID(), current);
  EXPECT_TRUE(store->isServerRegistered());
  EXPECT_EQ(fileJSON()["serverRegistered"], true);
  EXPECT_TRUE(secretBlobs->blobs.contains(SecretAccount::deviceIDCertificate));
  // The service confirmed the Device ID already in use, so no change is signalled.
  EXPECT_EQ(idChanges, 0);

  // A new Device ID and certificate: adopted and written; the old ID's certificate stays to reclaim.
  secretBlobs->blobs[SecretAccount::deviceIDCertificate] =
      bytes(json{{"byDeviceID", {{current, certificate(1)}}}}.dump());
  // The presentation pairs a Device ID with its certificate, which is what the seeded record holds
  // for the current ID.
  EXPECT_EQ(store->certificatePresentation(), std::pair(current, certificate(1)));
  EXPECT_EQ(store->recordRegistration("987654321", certificate(2), current), std::nullopt);
  EXPECT_EQ(store->deviceID(), "987654321");
  EXPECT_EQ(fileJSON()["deviceId"], "987654321");
  EXPECT_EQ(store->deviceIDCertificate(), certificate(2));
  // Still the old pair, although the Device ID is now 987654321: both certificates are kept, and
  // the earlier ID is the one presented.
  EXPECT_EQ(store->certificatePresentation(), std::pair(current, certificate(1)));
  EXPECT_EQ(idChanges, 1);
  // The mark was set by the first registration. The second finds it already true, so the count
  // stays at 1 while the ID count rises.
  EXPECT_EQ(registeredChanges, 1);
}

TEST_F(IdentityStoreTest, UnwritableFileKeepsTheDeviceIDButNotTheRegistrationMark) {
  const auto store = openKeychain();
  const auto current = store->deviceID();
  // Set after the store has opened, as creating the identity needs a working write.
  failWrites = true;
  EXPECT_EQ(store->recordRegistration("987654321", std::nullopt, std::nullopt),
            std::string("Could not write identity.json: disk full"));
  // The new Device ID is adopted only if it can be written. Otherwise the store would use one ID
  // now and another after a relaunch.
  EXPECT_EQ(store->deviceID(), current);
  EXPECT_FALSE(store->isServerRegistered());

  store->markServerRegistered();
  // markServerRegistered behaves differently: the mark holds in memory for this run even though
  // the file still says false.
  EXPECT_TRUE(store->isServerRegistered());
  EXPECT_EQ(fileJSON()["serverRegistered"], false);
  failWrites = false;
  // Writing works again, and this write stores the new Device ID together with the mark.
  EXPECT_EQ(store->recordRegistration("987654321", std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(fileJSON()["serverRegistered"], true) << "a later write carries the mark";
}

TEST_F(IdentityStoreTest, HelloCertificateIsKeptOnlyForTheCurrentDeviceID) {
  // The fixture's own secrets do not count operations, so this test opens a store over a recording
  // one.
  auto recording = std::make_shared<RecordingSecrets>();
  const auto store = std::make_unique<IdentityStore>(fileStore(), deviceKeys, SecretStore(recording), false);
  const auto current = store->deviceID();

  // Opening the store already used the secrets, so the count restarts here.
  recording->operations = 0;
  store->storeDeviceIDCertificate(certificate(3), "111111111");
  store->storeDeviceIDCertificate(std::string(), current);
  store->storeDeviceIDCertificate(std::nullopt, current);
  // A certificate for another Device ID, or none at all, is dropped before the secret store is
  // even read.
  EXPECT_EQ(recording->operations, 0);

  // This one names the right Device ID and so gets past that check, but its text is refused and
  // nothing is saved.
  store->storeDeviceIDCertificate("not base64!", current);
  EXPECT_FALSE(recording->inner.blobs.contains(SecretAccount::deviceIDCertificate));
  store->storeDeviceIDCertificate(certificate(3), current);
  EXPECT_EQ(store->deviceIDCertificate(), certificate(3));
}

TEST_F(IdentityStoreTest, ResetRemovesTheIdentityButKeepsHostSettings) {
  {
    const auto store = openDevFile();
    store->secrets().saveHostSettings(HostSettings{.unattendedAccess = true});
    store->secrets().rememberPeerCode("ABCDEFGHJKMN", "123456789");
  }
  // A key placed here shows whether a reset in developer mode reaches into the keychain. It must
  // not, because such an identity keeps its key in its own file.
  deviceKeys.blobs[DeviceKeyAccount::software] = bytes("kept");
  SecretStore secrets(secretBlobs);
  const auto changes = secrets.changes()->trustedControllers();
  IdentityStore::resetIdentity(fileStore(), deviceKeys, secrets);
  EXPECT_FALSE(std::filesystem::exists(directory / "identity.json"));
  // The one record left is the host settings, checked on the next line; the access code and the
  // peer code are gone.
  EXPECT_EQ(secretBlobs->blobs.size(), 1u);
  EXPECT_EQ(secrets.hostSettings(), HostSettings{.unattendedAccess = true});
  // The reset counts as one change of the trusted controllers, though none had been recorded.
  EXPECT_EQ(secrets.changes()->trustedControllers(), changes + 1);
  EXPECT_TRUE(deviceKeys.blobs.contains(DeviceKeyAccount::software)) << "a developer folder keeps keychain items";
}

TEST_F(IdentityStoreTest, ResetStopsBeforeTheFileWhenTheCodeOrControllersStay) {
  auto recording = std::make_shared<RecordingSecrets>();
  { IdentityStore store(fileStore(), deviceKeys, SecretStore(recording), true); }
  for (const auto account : {SecretAccount::accessCode, SecretAccount::trustedControllers}) {
    SCOPED_TRACE(std::string(SecretAccount(account).rawValue()));
    // The peer codes fail in both rounds too. They do not stop a reset by themselves, as the last
    // part shows, so it is the account under test that does.
    recording->failingRemovals = {account, SecretAccount::peerCodes};
    try {
      IdentityStore::resetIdentity(fileStore(), deviceKeys, SecretStore(recording));
      ADD_FAILURE() << "reset";
    } catch (const IdentityFileError &error) {
      // A failure of the secret store reaches the caller as an identity file error of kind io that
      // carries the keychain's own description.
      EXPECT_EQ(error.kind(), IdentityFileError::Kind::io);
      EXPECT_EQ(error.errorDescription(), KeychainError::status(KeychainStatus::unreachable).description());
    }
    // The file outlives the failed reset, so the identity can still be opened or the reset
    // repeated, as happens below.
    EXPECT_TRUE(std::filesystem::exists(directory / "identity.json"));
  }
  // Other records that stay do not stop it.
  recording->failingRemovals = {SecretAccount::peerCodes, SecretAccount::hostKeyPins};
  // Peer codes and host key pins are given up on without an error to the caller, and the identity
  // file is removed.
  IdentityStore::resetIdentity(fileStore(), deviceKeys, SecretStore(recording));
  EXPECT_FALSE(std::filesystem::exists(directory / "identity.json"));
}

}  // namespace
