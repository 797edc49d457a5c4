// The keychain layer against a real Secret Service (gnome-keyring on a private session bus; see
// tests/support/with-secret-service.sh). Each case runs in its own process and keyring.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "FarHandCore/Identity/KeychainBlobs.h"
#include "FarHandCore/Identity/KeychainDeviceKey.h"
#include "FarHandCore/Identity/KeychainError.h"
#include "FarHandCore/Identity/KeychainItem.h"
#include "FarHandCore/Identity/KeychainStatus.h"
#include "FarHandCore/Identity/SecretAccount.h"
#include "Platform/SecretServiceKeychain.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// What `secret-tool search` reports for the account.
std::string secretToolSearch(const std::string &account) {
  // The lookup goes through a separate program, so it does not rely on the code under test. Error
  // output is merged in because the text is printed when an expectation fails.
  const std::string command = "secret-tool search --all service com.quend.tamberlowen account " + account + " 2>&1";
  std::string output;
  if (FILE *pipe = ::popen(command.c_str(), "r")) {
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr)
      output += buffer.data();
    ::pclose(pipe);
  }
  return output;
}

int countOf(const std::string &text, const std::string &needle) {
  int count = 0;
  // The search resumes one character after the last match, so overlapping matches would count too.
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++count;
  return count;
}

std::string defaultCollectionPath() {
  SecretService *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr);
  SecretCollection *collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
  // The path string belongs to the proxy, so it is copied into the std::string before the
  // collection is released. Without a default collection the result is empty.
  std::string path = collection ? g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection)) : "";
  if (collection) g_object_unref(collection);
  g_object_unref(service);
  return path;
}

// The object paths of every item of the account, in every collection.
std::vector<std::string> itemPathsOf(const std::string &account) {
  SecretService *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr);
  // The table is made without free functions, so it owns neither keys nor values. They are
  // literals and the caller's string, which outlive the search; the casts are there because the
  // table takes non-const pointers.
  GHashTable *attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char *>("service"), const_cast<char *>("com.quend.tamberlowen"));
  g_hash_table_insert(attributes, const_cast<char *>("account"), const_cast<char *>(account.c_str()));
  // With SECRET_SEARCH_ALL the search returns all matches and not just one, which is what lets a
  // duplicate in another collection show up.
  GList *items = secret_service_search_sync(service, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, nullptr);
  std::vector<std::string> paths;
  for (GList *entry = items; entry != nullptr; entry = entry->next) {
    paths.emplace_back(g_dbus_proxy_get_object_path(G_DBUS_PROXY(entry->data)));
  }
  // The caller owns both the list and a reference to each item, so both are released here, after
  // the paths have been copied.
  g_list_free_full(items, g_object_unref);
  g_hash_table_unref(attributes);
  g_object_unref(service);
  return paths;
}

KeychainItem loginItem(const std::string &account) {
  return KeychainItem(account, SecretStorageMode::login, std::nullopt, false, SecretServiceKeychain::shared());
}

// Returns void because the ASSERT macros need that. A failed ASSERT ends this helper but not the
// test that called it.
void lockDefaultCollection() {
  GError *error = nullptr;
  SecretService *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  ASSERT_NE(service, nullptr) << (error ? error->message : "");
  SecretCollection *collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(collection, nullptr);
  // A list of one node on the stack, with the collection as its data. It must not be passed to
  // g_list_free, and the collection is released separately.
  GList objects = {collection, nullptr, nullptr};
  // The call returns how many objects were locked, so 1 confirms that the collection really is
  // locked before the test goes on.
  EXPECT_EQ(secret_service_lock_sync(service, &objects, nullptr, nullptr, &error), 1);
  g_object_unref(collection);
  g_object_unref(service);
}

// Turns a thrown KeychainError into a value that can be compared. A call that succeeds gives
// nullopt, which does not equal an expected error, so a missing failure is noticed. Exceptions of
// other types pass through and fail the test.
template <typename Call>
std::optional<KeychainError> errorOf(Call &&call) {
  try {
    call();
  } catch (const KeychainError &error) {
    return error;
  }
  return std::nullopt;
}

}  // namespace

TEST(SecretServiceKeychain, BytesRoundTripAndOnePlacePerItem) {
  ASSERT_TRUE(SecretServiceKeychain::sessionBusKnown()) << "run through with-secret-service.sh";
  KeychainItem item = loginItem("device-token");
  // An item that was never saved loads as empty and does not throw.
  EXPECT_FALSE(item.load());

  // NUL bytes and invalid UTF-8 come back exactly.
  const Bytes first = {'t', 0x00, 0xff, 0xc3, 0x28, 0x00, 'z'};
  item.save(first);
  // The second save is shorter and starts with a NUL, so leftover bytes of the first value or a
  // cut at the NUL would show.
  const Bytes second = {0x00, 0x80, 0xfe, 0x01};
  item.save(second);
  EXPECT_EQ(item.load(), second);
  const auto stored = item.read();
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->createdAt);

  const std::string found = secretToolSearch("device-token");
  EXPECT_EQ(countOf(found, "attribute.account = device-token"), 1) << found;
  // The exact list proves two things: both saves ended in one item in the default collection, and
  // no other collection holds a copy.
  EXPECT_EQ(itemPathsOf("device-token"), std::vector<std::string>{defaultCollectionPath() + "/1"});

  item.remove();
  // Removing an item that is already gone is not an error.
  item.remove();
  EXPECT_FALSE(item.load());
  EXPECT_EQ(countOf(secretToolSearch("device-token"), "attribute.account"), 0);
}

TEST(SecretServiceKeychain, FamiliesKeepTheirAccountsApart) {
  // Both accounts are stored under the same service, so the account attribute alone keeps them
  // apart. Removing one must leave the other readable.
  KeychainBlobs<SecretAccount> secrets(SecretStorageMode::login, std::nullopt, false, SecretServiceKeychain::shared());
  secrets.save(Bytes{'{', '}'}, SecretAccount::hostSettings);
  secrets.save(Bytes{'[', ']'}, SecretAccount::peerCodes);
  EXPECT_EQ(secrets.load(SecretAccount::hostSettings), (Bytes{'{', '}'}));
  EXPECT_EQ(secrets.load(SecretAccount::peerCodes), (Bytes{'[', ']'}));
  EXPECT_FALSE(secrets.load(SecretAccount::accessCode));
  secrets.remove(SecretAccount::peerCodes);
  EXPECT_EQ(secrets.load(SecretAccount::hostSettings), (Bytes{'{', '}'}));
}

TEST(SecretServiceKeychain, LockedCollectionFailsWithTheLockedStatus) {
  KeychainItem item = loginItem("access-code");
  // Saved while the collection is still open, so that load and remove below meet an existing item
  // that is locked and not a missing one.
  item.save(Bytes{1, 2, 3});
  lockDefaultCollection();
  // The one unlock prompt of the launch cannot be shown (no display) and counts as dismissed;
  // from then on every locked item fails at once.
  const auto locked = KeychainError::status(KeychainStatus::locked);
  EXPECT_EQ(errorOf([&] { item.load(); }), locked);
  EXPECT_EQ(errorOf([&] { item.save(Bytes{4}); }), locked);
  EXPECT_EQ(errorOf([&] { item.remove(); }), locked);
  // This account was never saved, so creating a new item in a locked collection has to fail in the
  // same way as replacing one.
  EXPECT_EQ(errorOf([&] { loginItem("peer-codes").save(Bytes{5}); }), locked);
  EXPECT_EQ(locked.description(), "The login keyring could not hold this computer's secrets (the keyring is locked, and unlocking it was declined or failed). Enter the keyring's password when you are asked, or unlock the keyring with your desktop's password manager. Quit Tamberlowen and open it again.");
}

TEST(SecretServiceKeychain, DeviceKeyStoredAndLoadedBack) {
  KeychainBlobs<DeviceKeyAccount> store(SecretStorageMode::login, std::nullopt, false, SecretServiceKeychain::shared());
  // create also stores the key, which is why load finds it without a separate save.
  const auto created = KeychainDeviceKey::create(store);
  const auto loaded = KeychainDeviceKey::load(store);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->publicKeyDER(), created->publicKeyDER());

  const Bytes message = {'t', 'a', 'm', 'b'};
  const Bytes signature = loaded->sign(message);
  // The reloaded key signs and the original verifies, so the private half must have survived
  // storage too; comparing public keys alone would not show that.
  EXPECT_TRUE(created->verify(signature, message));
  // mkdtemp replaces the X characters in place, so this must be a writable array and not a pointer
  // to a literal.
  char folder[] = "/tmp/keychain-key-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string base = folder;
  const Bytes der = loaded->publicKeyDER();
  // Each unnamed stream closes at the end of its statement, so the three files are complete before
  // openssl reads them.
  std::ofstream(base + "/pub.der", std::ios::binary).write(reinterpret_cast<const char *>(der.data()), der.size());
  std::ofstream(base + "/sig", std::ios::binary)
      .write(reinterpret_cast<const char *>(signature.data()), signature.size());
  std::ofstream(base + "/msg", std::ios::binary).write(reinterpret_cast<const char *>(message.data()), message.size());
  // openssl exits with 0 when the signature verifies. This checks the DER public key and the
  // SHA-256 signature with an outside tool, so an encoding mistake shared by sign and verify would
  // still be found.
  EXPECT_EQ(std::system(("openssl dgst -sha256 -verify " + base + "/pub.der -keyform DER -signature " + base + "/sig " +
                         base + "/msg > /dev/null 2>&1")
                            .c_str()),
            0);
  std::system(("rm -rf " + base).c_str());
  EXPECT_EQ(countOf(secretToolSearch("device-key-software"), "attribute.account = device-key-software"), 1);
}

// GLib looks for the session bus in DBUS_SESSION_BUS_ADDRESS, then under XDG_RUNTIME_DIR, and may
// then try to autolaunch one through DISPLAY. All three are removed so that no route is left. The
// change lasts for the rest of the process, which is why it needs a process of its own.
TEST(SecretServiceKeychain, NoSessionBusFailsFastWithoutAutolaunch) {
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::unsetenv("XDG_RUNTIME_DIR");
  ::unsetenv("DISPLAY");
  const auto unreachable = KeychainError::status(KeychainStatus::unreachable);
  KeychainItem item = loginItem("device-token");
  EXPECT_EQ(errorOf([&] { item.load(); }), unreachable);
  EXPECT_EQ(errorOf([&] { item.save(Bytes{1}); }), unreachable);
  EXPECT_EQ(errorOf([&] { item.remove(); }), unreachable);
}

TEST(SecretServiceKeychain, DataProtectionKeychainDoesNotExistHere) {
  // Asking for the data-protection keychain must end in an error here and not fall back quietly to
  // the login keyring.
  KeychainItem item("access-code", SecretStorageMode::dataProtection, "TEAM.com.quend.tamberlowen", false,
                    SecretServiceKeychain::shared());
  EXPECT_EQ(errorOf([&] { item.load(); }), KeychainError::status(KeychainStatus::unreachable));
}
