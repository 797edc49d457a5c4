// Opening this computer's identity against a real Secret Service that has no default collection or
// a locked one, with the service's own prompts shown on a private display and answered (or
// refused) the way a user does, by keyring-prompt-driver.sh (see tests/support/with-secret-service.sh
// --prompter). Each case runs in its own process, keyring and display.
//
// What every case holds: at most one prompt per launch; a refusal gives its own sentence, in plain
// words, and writes nothing anywhere; no file in the identity folder ever holds a secret.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "FarHandCore/Identity/IdentityStore.h"
#include "FarHandCore/Identity/KeychainError.h"
#include "FarHandCore/Identity/KeychainStatus.h"
#include "QtTestLoop.h"

namespace {

constexpr const char *password = "keyring-pass-7";

// keyring-prompt-driver.sh, answering every prompt with `action` until finish().
class PromptDriver {
 public:
  explicit PromptDriver(const QString &action) {
    process_.setProgram(QStringLiteral("bash"));
    process_.setArguments({QStringLiteral(KEYRING_PROMPT_DRIVER), action, QString::fromLatin1(password),
                           stopFolder_.filePath(QStringLiteral("stop"))});
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start();
    EXPECT_TRUE(process_.waitForStarted(10000));
  }
  ~PromptDriver() {
    if (process_.state() != QProcess::NotRunning) finish();
  }

  // Stops answering; the number of prompts that were shown meanwhile.
  int finish() {
    std::ofstream(stopFolder_.filePath(QStringLiteral("stop")).toStdString()) << "stop\n";
    EXPECT_TRUE(process_.waitForFinished(30000));
    return QString::fromUtf8(process_.readAllStandardOutput()).trimmed().toInt();
  }

 private:
  QTemporaryDir stopFolder_;
  QProcess process_;
};

struct ServicePtr {
  SecretService *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr);
  ~ServicePtr() {
    if (service) g_object_unref(service);
  }
};

// The object path of the default collection, empty when there is none.
std::string defaultCollectionPath() {
  ServicePtr owner;
  SecretCollection *collection = secret_collection_for_alias_sync(owner.service, SECRET_COLLECTION_DEFAULT,
                                                                  SECRET_COLLECTION_NONE, nullptr, nullptr);
  std::string path = collection ? g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection)) : "";
  if (collection) g_object_unref(collection);
  return path;
}

// The object paths of every item of this application, in every collection.
std::vector<std::string> ourItemPaths() {
  ServicePtr owner;
  GHashTable *attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char *>("service"), const_cast<char *>("com.quend.tamberlowen"));
  GList *items = secret_service_search_sync(owner.service, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, nullptr);
  std::vector<std::string> paths;
  for (GList *entry = items; entry != nullptr; entry = entry->next) {
    paths.emplace_back(g_dbus_proxy_get_object_path(G_DBUS_PROXY(entry->data)));
  }
  g_list_free_full(items, g_object_unref);
  g_hash_table_unref(attributes);
  return paths;
}

// The default collection made through the service, as another program would, its prompt answered.
void createDefaultKeyring() {
  PromptDriver driver(QStringLiteral("create"));
  ServicePtr owner;
  GError *error = nullptr;
  SecretCollection *collection = secret_collection_create_sync(owner.service, "Login", SECRET_COLLECTION_DEFAULT,
                                                               SECRET_COLLECTION_CREATE_NONE, nullptr, &error);
  ASSERT_NE(collection, nullptr) << (error ? error->message : "");
  g_object_unref(collection);
  EXPECT_EQ(driver.finish(), 1);
}

void lockDefaultKeyring() {
  ServicePtr owner;
  SecretCollection *collection = secret_collection_for_alias_sync(owner.service, SECRET_COLLECTION_DEFAULT,
                                                                  SECRET_COLLECTION_NONE, nullptr, nullptr);
  ASSERT_NE(collection, nullptr);
  GList objects = {collection, nullptr, nullptr};
  EXPECT_EQ(secret_service_lock_sync(owner.service, &objects, nullptr, nullptr, nullptr), 1);
  EXPECT_TRUE(secret_collection_get_locked(collection));
  g_object_unref(collection);
}

std::filesystem::path identityFolder() { return IdentityFileStore::systemDefaultDirectory(); }

std::unique_ptr<IdentityStore> openIdentity() {
  const auto keys = IdentityStore::keychainDeviceKeys();
  return std::make_unique<IdentityStore>(IdentityFileStore(identityFolder()), *keys);
}

// The identity's opening failure, as the identity-failure screen shows it.
std::optional<KeychainError> failureOfOpening() {
  try {
    openIdentity();
  } catch (const KeychainError &error) {
    return error;
  }
  return std::nullopt;
}

// Every file under the identity folder, with its bytes.
std::map<std::string, std::string> identityFiles() {
  std::map<std::string, std::string> files;
  std::error_code ignored;
  if (!std::filesystem::exists(identityFolder(), ignored)) return files;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(identityFolder())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files[entry.path().string()] = bytes.str();
  }
  return files;
}

void expectNoSecretInIdentityFiles(const std::string &accessCode) {
  for (const auto &[path, bytes] : identityFiles()) {
    EXPECT_EQ(bytes.find("privateKey"), std::string::npos) << path;
    if (!accessCode.empty()) {
      EXPECT_EQ(bytes.find(accessCode), std::string::npos) << path;
    }
  }
}

void expectSentence(const KeychainError &error, KeychainStatus status) {
  EXPECT_EQ(error, KeychainError::status(status));
  const std::string &sentence = error.description();
  EXPECT_TRUE(sentence.starts_with("The login keyring could not hold this computer's secrets (")) << sentence;
  EXPECT_TRUE(sentence.ends_with(" Quit Tamberlowen and open it again.")) << sentence;
  EXPECT_EQ(sentence.find("OSStatus"), std::string::npos) << sentence;
  EXPECT_EQ(sentence.find("Secret Service"), std::string::npos) << sentence;
}

class KeyringPrompt : public ::testing::Test {
 protected:
  void SetUp() override {
    farhand::testing::testApplication();
    const char *dataHome = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(dataHome, nullptr);
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run through with-secret-service.sh --prompter";
    ASSERT_FALSE(std::filesystem::exists(std::filesystem::path(dataHome) / "keyrings" / "login.keyring"));
    ASSERT_EQ(defaultCollectionPath(), "") << "the private service starts without a default collection";
  }
};

// No default collection: the first item stored asks the service for one, the user chooses its
// password, and the identity is created with every secret in the new default collection.
TEST_F(KeyringPrompt, NoDefaultKeyringAnsweredCreatesTheIdentityInTheNewKeyring) {
  PromptDriver driver(QStringLiteral("create"));
  std::string code;
  std::string deviceID;
  {
    const auto store = openIdentity();
    code = store->accessCode();
    deviceID = store->deviceID();
    EXPECT_EQ(store->keyStorage(), DeviceKeyStorage::keychain());
  }
  EXPECT_EQ(driver.finish(), 1) << "exactly one prompt: the new keyring's password";

  const std::string collection = defaultCollectionPath();
  ASSERT_NE(collection, "");
  const auto items = ourItemPaths();
  EXPECT_GE(items.size(), 2u) << "the access code and the device key at least";
  for (const auto &item : items) EXPECT_TRUE(item.starts_with(collection + "/")) << item;
  expectNoSecretInIdentityFiles(code);

  // The next launch opens the same identity without any prompt.
  PromptDriver again(QStringLiteral("refuse"));
  EXPECT_EQ(openIdentity()->deviceID(), deviceID);
  EXPECT_EQ(again.finish(), 0);
}

// No default collection, and the user dismisses the prompt: the no-keyring sentence, and nothing
// is written anywhere (no item, no keyring, no identity file). One prompt at most.
TEST_F(KeyringPrompt, NoDefaultKeyringRefusedWritesNothing) {
  PromptDriver driver(QStringLiteral("refuse"));
  const auto failure = failureOfOpening();
  EXPECT_EQ(driver.finish(), 1);
  ASSERT_TRUE(failure);
  expectSentence(*failure, KeychainStatus::noDefaultKeyring);
  EXPECT_EQ(defaultCollectionPath(), "");
  EXPECT_TRUE(ourItemPaths().empty());
  EXPECT_TRUE(identityFiles().empty());
}

// No default collection, and the prompter cannot be shown (no display where the service starts
// it): the same sentence, at once, and nothing written.
TEST_F(KeyringPrompt, NoDefaultKeyringWithoutDisplayForThePromptWritesNothing) {
  ASSERT_EQ(std::system("dbus-update-activation-environment DISPLAY= >/dev/null 2>&1"), 0);
  PromptDriver driver(QStringLiteral("create"));
  const auto failure = failureOfOpening();
  EXPECT_EQ(driver.finish(), 0);
  ASSERT_TRUE(failure);
  expectSentence(*failure, KeychainStatus::noDefaultKeyring);
  EXPECT_EQ(defaultCollectionPath(), "");
  EXPECT_TRUE(ourItemPaths().empty());
  EXPECT_TRUE(identityFiles().empty());
}

// A locked default collection: the one unlock prompt of the launch, answered, opens the identity
// made before; refused, the locked sentence, and the identity file stays as it was.
TEST_F(KeyringPrompt, LockedKeyringOpensWhenUnlockedAndSaysSoWhenNot) {
  createDefaultKeyring();
  std::string deviceID;
  std::string code;
  {
    PromptDriver none(QStringLiteral("refuse"));
    const auto store = openIdentity();
    deviceID = store->deviceID();
    code = store->accessCode();
    EXPECT_EQ(none.finish(), 0) << "an unlocked keyring asks nothing";
  }
  const auto filesBefore = identityFiles();
  const auto itemsBefore = ourItemPaths();
  lockDefaultKeyring();

  const struct {
    const char *name;
    const char *action;
    bool opens;
  } cases[] = {{"refused", "refuse", false}, {"answered", "unlock", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each launch has its own one prompt: a fresh process stands in for the next launch.
    QProcess launch;
    launch.setProgram(QCoreApplication::applicationFilePath());
    launch.setArguments({QStringLiteral("--gtest_filter=KeyringPromptLaunch.OpenAndReport")});
    launch.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KEYRING_PROMPT_LAUNCH"), QStringLiteral("1"));
    launch.setProcessEnvironment(environment);
    PromptDriver driver(QString::fromLatin1(c.action));
    launch.start();
    ASSERT_TRUE(launch.waitForFinished(60000));
    EXPECT_EQ(driver.finish(), 1) << "one prompt per launch";
    const QString out = QString::fromUtf8(launch.readAllStandardOutput());
    if (c.opens) {
      EXPECT_TRUE(out.contains(QStringLiteral("opened ") + QString::fromStdString(deviceID))) << out.toStdString();
    } else {
      const std::string locked = KeychainError::status(KeychainStatus::locked).description();
      EXPECT_TRUE(out.contains(QStringLiteral("failed ") + QString::fromStdString(locked))) << out.toStdString();
    }
    EXPECT_EQ(identityFiles(), filesBefore);
    EXPECT_EQ(ourItemPaths(), itemsBefore);
  }
  expectNoSecretInIdentityFiles(code);
  expectSentence(KeychainError::status(KeychainStatus::locked), KeychainStatus::locked);
}

// One launch of the locked case above, in its own process: opens the identity and prints the
// outcome. Does nothing on its own (the parent sets the variable).
TEST(KeyringPromptLaunch, OpenAndReport) {
  if (std::getenv("KEYRING_PROMPT_LAUNCH") == nullptr) GTEST_SKIP() << "run by the locked-keyring case";
  farhand::testing::testApplication();
  try {
    const auto store = openIdentity();
    std::printf("opened %s\n", store->deviceID().c_str());
  } catch (const std::exception &error) {
    std::printf("failed %s\n", error.what());
  }
  std::fflush(stdout);
}

}  // namespace
