/*
 * Exercises device keys from the raw scalar up to the sentences shown about their storage. Keys
 * are created, exported, imported again and used to sign, with the openssl command line as an
 * outside judge. In-memory stores then drive creation, loading and adoption, including stores that
 * fail or answer wrongly. The policy tests pass prepared exceptions in place of real storage
 * failures, and the summary tests check the text that results from storage kind, secret mode and
 * note.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "FarHandCore/Identity/DeviceKey.h"
#include "FarHandCore/Identity/DeviceKeyError.h"
#include "FarHandCore/Identity/DeviceKeyPolicy.h"
#include "FarHandCore/Identity/DeviceKeyStorageError.h"
#include "FarHandCore/Identity/FileDeviceKey.h"
#include "FarHandCore/Identity/InMemoryDeviceKeyStore.h"
#include "FarHandCore/Identity/KeyProtectionSummary.h"
#include "FarHandCore/Identity/KeychainDeviceKey.h"
#include "FarHandCore/Identity/KeychainError.h"
#include "FarHandCore/Identity/SecureEnclaveDeviceKey.h"
#include "FarHandCore/Identity/SecureEnclaveError.h"
#include "TolvaneCore/DevicePublicKey.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Reads two digits per byte, so the text needs an even length; a lone last digit would become a
// byte of its own.
Bytes fromHex(std::string_view hex) {
  Bytes bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

// The P-256 group order n.
const Bytes groupOrder = fromHex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");

// Adds delta to a big-endian number of fixed width, from the last byte upwards. Adding -1 to a
// final 0x00 gives -1, which is stored as 0xff and borrows 1 from the byte before. A carry out of
// the first byte is lost, and the borrow is right only for a delta of -256 or more.
Bytes plus(Bytes value, int delta) {
  int carry = delta;
  for (std::size_t i = value.size(); i-- > 0 && carry != 0;) {
    const int sum = value[i] + carry;
    value[i] = static_cast<std::uint8_t>(sum & 0xff);
    carry = sum < 0 ? -1 : sum >> 8;
  }
  return value;
}

}  // namespace

TEST(DeviceKey, PublicFormsSignAndVerify) {
  const DeviceKey key;
  // A P-256 public key in DER is a 26-byte header and a 65-byte uncompressed point. The hex form
  // holds just the point, hence 130 digits starting with 04.
  EXPECT_EQ(key.publicKeyDER().size(), 91u);
  const std::string hex = key.publicKeyHex();
  EXPECT_EQ(hex.size(), 130u);
  EXPECT_EQ(hex.substr(0, 2), "04");
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);

  // The signer is rebuilt from the raw private scalar alone, so equal public forms show that the
  // scalar is enough to restore the key.
  const KeychainDeviceKey signer{DeviceKey::fromRawPrivateKey(key.rawPrivateKey())};
  EXPECT_EQ(signer.publicKeyDER(), key.publicKeyDER());
  EXPECT_EQ(signer.publicKeyHex(), hex);
  EXPECT_EQ(signer.publicKeyX963(), key.publicKeyRepresentation());
  EXPECT_EQ(signer.publicKeyBase64(), key.publicKeyBase64());

  const Bytes message = bytesOf("tamberlowen/hello/v1|123456789");
  const Bytes signature = signer.sign(message);
  // Both objects hold the same key, so either one verifies the signature. One changed digit in the
  // message or a fresh key must make it fail.
  EXPECT_TRUE(key.verify(signature, message));
  EXPECT_TRUE(signer.verify(signature, message));
  EXPECT_FALSE(signer.verify(signature, bytesOf("tamberlowen/hello/v1|123456780")));
  EXPECT_FALSE(DeviceKey().verify(signature, message));
  // Raw r||s (64 bytes) instead of DER is not a signature.
  Bytes raw(64, 0x11);
  EXPECT_FALSE(signer.verify(raw, message));
  // Key bytes that cannot be parsed give false or an empty result here, not an exception.
  EXPECT_FALSE(DeviceSigningKey::verifyWithDER(bytesOf("not a key"), signature, message));
  EXPECT_TRUE(DeviceSigningKey::x963FromDER(bytesOf("not a key")).empty());
}

TEST(DeviceKey, PublicFormsAreTheSameKeyToTheCore) {
  const KeychainDeviceKey key{DeviceKey()};
  // The base64 form and the canonical form may be different texts, so keys are compared with
  // same() and not as strings.
  const std::string canonical = TolvaneCore::DevicePublicKey::canonical(key.publicKeyBase64());
  EXPECT_TRUE(TolvaneCore::DevicePublicKey::isCanonical(canonical));
  EXPECT_TRUE(TolvaneCore::DevicePublicKey::same(key.publicKeyBase64(), canonical));
  EXPECT_FALSE(
      TolvaneCore::DevicePublicKey::same(key.publicKeyBase64(), KeychainDeviceKey{DeviceKey()}.publicKeyBase64()));
}

TEST(DeviceKey, RawScalarImportRefusesOutOfRangeValues) {
  const struct {
    Bytes raw;
    bool accepted;
  } cases[] = {
      {Bytes(32, 0), false}, {groupOrder, false},   {plus(groupOrder, 1), false}, {Bytes(32, 0xff), false},
      {Bytes(31, 1), false}, {Bytes(33, 1), false}, {plus(groupOrder, -1), true}, {plus(Bytes(32, 0), 1), true},
  };
  // A scalar must be exactly 32 bytes and lie between 1 and n - 1. Both ends are accepted and must
  // come back byte for byte, which for the value 1 includes its 31 leading zeros.
  for (const auto &c : cases) {
    if (c.accepted) {
      EXPECT_EQ(DeviceKey::fromRawPrivateKey(c.raw).rawPrivateKey(), c.raw);
    } else {
      try {
        DeviceKey::fromRawPrivateKey(c.raw);
        ADD_FAILURE() << "accepted";
      } catch (const DeviceKeyError &error) {
        // Only the start of the message is compared, because the rest depends on why the value was
        // refused.
        EXPECT_EQ(std::string(error.what()).rfind("The stored device private key could not be decoded: ", 0), 0u);
      }
    }
  }
}

TEST(DeviceKey, SignaturesVerifyWithTheOpenSSLCommandLine) {
  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char folder[] = "/tmp/device-key-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string base = folder;
  const DeviceKey key;
  const Bytes message = bytesOf("tamberlowen/sdp/v1|payload");
  const Bytes signature = key.sign(message);
  const Bytes der = key.publicKeyDER();
  // Each stream is a temporary that closes at the end of its statement, so the files are complete
  // before openssl reads them.
  std::ofstream(base + "/pub.der", std::ios::binary).write(reinterpret_cast<const char *>(der.data()), der.size());
  std::ofstream(base + "/sig.der", std::ios::binary)
      .write(reinterpret_cast<const char *>(signature.data()), signature.size());
  std::ofstream(base + "/msg", std::ios::binary).write(reinterpret_cast<const char *>(message.data()), message.size());
  const std::string command = "openssl dgst -sha256 -verify " + base + "/pub.der -keyform DER -signature " + base +
                              "/sig.der " + base + "/msg > /dev/null 2>&1";
  // The exit status is 0 only if the signature verifies. A failed EXPECT lets the test go on, so
  // the folder is still removed.
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::system(("rm -rf " + base).c_str());
}

TEST(KeychainDeviceKey, CreateLoadAndAdopt) {
  InMemoryDeviceKeyStore store;
  const auto created = KeychainDeviceKey::create(store);
  // What is stored is the bare 32-byte scalar, under the software account only.
  EXPECT_EQ(store.blobs.at(DeviceKeyAccount::software).size(), 32u);
  EXPECT_FALSE(store.blobs.contains(DeviceKeyAccount::secureEnclave));
  EXPECT_EQ(created->storage(), DeviceKeyStorage::keychain());
  const auto loaded = KeychainDeviceKey::load(store);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->publicKeyDER(), created->publicKeyDER());

  InMemoryDeviceKeyStore empty;
  EXPECT_EQ(KeychainDeviceKey::load(empty), nullptr);
  // An empty store loads as null, but a stored zero scalar throws, so a damaged key is not
  // mistaken for a missing one.
  empty.blobs[DeviceKeyAccount::software] = Bytes(32, 0);
  EXPECT_THROW(KeychainDeviceKey::load(empty), DeviceKeyError);

  InMemoryDeviceKeyStore sealed;
  sealed.isSealed = true;
  EXPECT_THROW(KeychainDeviceKey::create(sealed), KeychainError);
}

TEST(KeychainDeviceKey, AdoptionRefusesAKeyThatDoesNotComeBack) {
  // Accepts the save, answers other bytes.
  class Forgetful final : public DeviceKeyBlobStore {
   public:
    // Returned by every load, whatever was saved before and whichever account is asked for.
    std::optional<Bytes> answer;
    std::optional<Bytes> load(DeviceKeyAccount) override { return answer; }
    void save(std::span<const std::uint8_t>, DeviceKeyAccount) override {}
    void remove(DeviceKeyAccount) override {}
  };
  // Adoption has to read the key back and compare it. The first answer is no key at all; the
  // second is a valid scalar of another key, which decodes well and can only be caught by the
  // comparison.
  for (std::optional<Bytes> answer : {std::optional<Bytes>(), std::optional<Bytes>(DeviceKey().rawPrivateKey())}) {
    Forgetful store;
    store.answer = answer;
    try {
      KeychainDeviceKey::adopt(DeviceKey(), store);
      ADD_FAILURE() << "adopted";
    } catch (const DeviceKeyError &error) {
      EXPECT_STREQ(error.what(),
                   "The stored device private key could not be decoded: the login keyring did not return the key that was "
                   "just stored");
    }
  }
}

TEST(SecureEnclaveDeviceKey, IsNotAvailable) {
  InMemoryDeviceKeyStore store;
  EXPECT_FALSE(SecureEnclaveDeviceKey::isSupported());
  try {
    SecureEnclaveDeviceKey::create(store);
    ADD_FAILURE();
  } catch (const SecureEnclaveError &error) {
    EXPECT_EQ(error.kind(), SecureEnclaveError::Kind::notAvailable);
    EXPECT_STREQ(error.what(), "This computer has no Secure Enclave.");
  }
  // The failed creation must leave nothing behind in the store.
  EXPECT_TRUE(store.blobs.empty());
  EXPECT_EQ(SecureEnclaveDeviceKey::load(store), nullptr);
  // With no blob, load answers null; a blob that is present cannot be used here and throws instead
  // of being passed over.
  store.blobs[DeviceKeyAccount::secureEnclave] = Bytes{1, 2, 3};
  EXPECT_THROW(SecureEnclaveDeviceKey::load(store), SecureEnclaveError);
}

TEST(DeviceKeyPolicy, NewKey) {
  using NewKey = DeviceKeyPolicy::NewKey;
  const auto enclave = std::make_exception_ptr(SecureEnclaveError::notAvailable());
  const auto unsignedFailure = std::make_exception_ptr(KeychainError::unsignedBuild());
  const auto statusFailure = std::make_exception_ptr(KeychainError::status(KeychainStatus::locked));
  // The first argument is the Secure Enclave failure and the second the keychain failure, with
  // null meaning success. A working Secure Enclave decides the matter, even though the keychain
  // failed.
  EXPECT_EQ(DeviceKeyPolicy::newKey(nullptr, unsignedFailure), (NewKey{NewKey::Kind::secureEnclave, {}, {}}));
  // When both fail, the keychain error picks the refusal: an unsigned build has its own, and a
  // status error passes on its description.
  EXPECT_EQ(DeviceKeyPolicy::newKey(enclave, unsignedFailure),
            (NewKey{NewKey::Kind::refuse, {}, DeviceKeyRefusal::unsignedBuild()}));
  EXPECT_EQ(DeviceKeyPolicy::newKey(enclave, statusFailure),
            (NewKey{NewKey::Kind::refuse,
                    {},
                    DeviceKeyRefusal::notStoredSecurely(KeychainError::status(KeychainStatus::locked).description())}));
  // No Secure Enclave at all: the keychain key is the strongest there is, with no note. Any other
  // Secure Enclave failure is named in a note.
  EXPECT_EQ(DeviceKeyPolicy::newKey(enclave, nullptr), (NewKey{NewKey::Kind::keychain, {}, {}}));
  EXPECT_EQ(DeviceKeyPolicy::newKey(std::make_exception_ptr(SecureEnclaveError::creationFailed("x")), nullptr),
            (NewKey{NewKey::Kind::keychain,
                    "The Secure Enclave is not usable in this build: A Secure Enclave key could not be created (x).",
                    {}}));

  // A refusal carries an exception to rethrow. For an unsigned build that is the keychain error
  // itself; otherwise it is a storage error with a text for the user. rethrow_exception does not
  // return, so no failure line is needed after it.
  try {
    std::rethrow_exception(DeviceKeyRefusal::unsignedBuild().error());
  } catch (const KeychainError &error) {
    EXPECT_EQ(error, KeychainError::unsignedBuild());
  }
  try {
    std::rethrow_exception(DeviceKeyRefusal::notStoredSecurely("detail").error());
  } catch (const DeviceKeyStorageError &error) {
    // Diagnostics are off in this suite: no detail in parentheses.
    EXPECT_STREQ(error.what(),
                 "Tamberlowen could not store this computer\u2019s credentials safely, so it will not create them at all. "
                 "Restart this computer and open Tamberlowen again.");
  }
}

TEST(DeviceKeyPolicy, ExistingFileKey) {
  using Existing = DeviceKeyPolicy::ExistingFileKey;
  // The argument is the keychain failure, or null if the keychain works. Unlike a new key, which
  // is refused on a status failure, an existing file key stays in use for this launch and gets a
  // note.
  EXPECT_EQ(DeviceKeyPolicy::existingFileKey(nullptr), (Existing{Existing::Kind::moveToKeychain, {}, {}}));
  EXPECT_EQ(DeviceKeyPolicy::existingFileKey(std::make_exception_ptr(KeychainError::unsignedBuild())),
            (Existing{Existing::Kind::refuse, {}, DeviceKeyRefusal::unsignedBuild()}));
  EXPECT_EQ(
      DeviceKeyPolicy::existingFileKey(std::make_exception_ptr(KeychainError::status(KeychainStatus::unreachable))),
      (Existing{
          Existing::Kind::useFileForThisLaunch, "This computer could not move its credentials to safer storage.", {}}));
}

TEST(KeyProtectionSummary, Sentences) {
  const std::string keychainLine =
      "Key storage: Software key in the login keyring, this device only";
  const std::string loginNote = *SecretStorageMode(SecretStorageMode::login).detailNote();
  const std::string keyNote = "The Secure Enclave is not usable in this build: x";
  const std::string weaker = "This computer can\u2019t protect its credentials as strongly as usual.";

  EXPECT_EQ(KeyProtectionSummary::make(DeviceKeyStorage::secureEnclave(), SecretStorageMode::dataProtection, {}),
            (KeyProtectionSummary{true,
                                  std::nullopt,
                                  {"Key storage: Hardware key in the Secure Enclave; the private half never leaves the "
                                   "chip"}}));
  // Details keep a fixed order: where the key is, then the note of the secret mode, then the key
  // note. The data protection mode below adds no line.
  EXPECT_EQ(KeyProtectionSummary::make(DeviceKeyStorage::keychain(), SecretStorageMode::login, keyNote),
            (KeyProtectionSummary{false, weaker, {keychainLine, loginNote, keyNote}}));
  EXPECT_EQ(KeyProtectionSummary::make(DeviceKeyStorage::keychain(), SecretStorageMode::dataProtection, keyNote),
            (KeyProtectionSummary{false, weaker, {keychainLine, keyNote}}));
  // Without a Secure Enclave, a key in the login keyring with no note is the strongest this
  // computer allows: no sentence, and the details say truly where the key is.
  EXPECT_EQ(KeyProtectionSummary::make(DeviceKeyStorage::keychain(), SecretStorageMode::login, {}),
            (KeyProtectionSummary{true, std::nullopt, {keychainLine, loginNote}}));
  EXPECT_EQ(loginNote, "Kept in this computer's login keyring. Another app running as you could read it.");
  // A file key is never the strongest, even with no note. Its path stays out of the details, and
  // an absent secret mode adds no line.
  const auto file = KeyProtectionSummary::make(DeviceKeyStorage::file("/x/identity.json"), std::nullopt, {});
  EXPECT_FALSE(file.isStrongest);
  EXPECT_EQ(file.sentence, weaker);
  EXPECT_EQ(file.details, std::vector<std::string>{"Key storage: Software key in an owner-only file (0600)"});
  // A key used from the file for this launch, because it could not move to the keyring.
  const std::string notMoved = DeviceKeyPolicy::keyNotMovedNote;
  EXPECT_EQ(KeyProtectionSummary::make(DeviceKeyStorage::file("/x/identity.json"), SecretStorageMode::login, notMoved),
            (KeyProtectionSummary{false,
                                  weaker,
                                  {"Key storage: Software key in an owner-only file (0600)", loginNote, notMoved}}));
}

TEST(DeviceKeyStorage, LabelsAndPaths) {
  const char *home = std::getenv("HOME");
  // A std::string must not be built from a null pointer, so an unset HOME needs a fallback.
  const std::string base = home != nullptr ? home : "/root";
  const auto file = DeviceKeyStorage::file(base + "/dev/identity.json");
  EXPECT_EQ(file.label(), "file (dev)");
  EXPECT_EQ(file.recordValue(), "file");
  // The home folder is shortened to "~"; a path outside it is shown in full.
  EXPECT_EQ(file.displayPath(), "~/dev/identity.json");
  EXPECT_EQ(DeviceKeyStorage::file("/srv/identity.json").displayPath(), "/srv/identity.json");
  EXPECT_EQ(DeviceKeyStorage::secureEnclave().recordValue(), "secureEnclave");
  EXPECT_EQ(DeviceKeyStorage::keychain().label(), "Login keyring");
  EXPECT_FALSE(DeviceKeyStorage::keychain().path());
  const FileDeviceKey fileKey(DeviceKey(), "/srv/identity.json");
  EXPECT_EQ(fileKey.storage(), DeviceKeyStorage::file("/srv/identity.json"));
  // Equality covers the path too, so two file storages differ when their files do.
  EXPECT_NE(fileKey.storage(), DeviceKeyStorage::file("/srv/other.json"));
}
