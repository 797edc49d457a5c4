// The preferences over a temporary settings file and an in-memory secret store, with the lines
// they log (the executable runs with diagnostics on).
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "FarHandCore/Identity/InMemorySecretStore.h"
#include "FarHandCore/Identity/KeychainError.h"
#include "FarHandCore/Settings/AppSettings.h"

namespace {

using farhand::AppRole;
using farhand::AppSettings;
using farhand::QualityMode;

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }
std::string text(const std::vector<std::uint8_t> &bytes) { return {bytes.begin(), bytes.end()}; }

// Secret records in memory whose saves can fail while loads still work.
class SaveFailingSecrets final : public SecretBlobStore {
 public:
  // Public, so tests can seed, inspect or seal the records directly, without passing through the
  // failing save.
  InMemorySecretStore inner;
  bool failSaves = false;
  std::optional<std::vector<std::uint8_t>> load(SecretAccount account) override { return inner.load(account); }
  void save(std::span<const std::uint8_t> data, SecretAccount account) override {
    // Thrown before `inner` is touched, so a failed save leaves the earlier record as it was.
    if (failSaves) throw KeychainError::status(KeychainStatus::unreachable);
    inner.save(data, account);
  }
  void remove(SecretAccount account) override { inner.remove(account); }
};

// Gives each test its own folder and secret store, since GoogleTest builds a new fixture per test.
// Opening the settings again over the same path and secrets plays the part of a restart.
class AppSettingsTest : public ::testing::Test {
 protected:
  QString path() const { return folder.filePath("settings.conf"); }
  // Each call makes a new QSettings on the same path. Qt shows changes made through one object to
  // the others on that file within the process, so checks can look at the stored values while an
  // AppSettings is still open. The INI format stores text, which is why booleans are compared as
  // "true" and "false".
  std::unique_ptr<QSettings> file() const { return std::make_unique<QSettings>(path(), QSettings::IniFormat); }
  // The secret store is shared with the fixture, so it outlives the returned settings and the test
  // can look into it afterwards.
  std::unique_ptr<AppSettings> open(bool existingInstall = true) {
    return std::make_unique<AppSettings>(file(), existingInstall, SecretStore(secrets));
  }
  void store(const char *key, const QVariant &value) const { file()->setValue(key, value); }
  // Reads the stored bytes directly, bypassing load(), so it works even on a sealed store. No
  // record and an empty record give different answers.
  std::optional<std::string> hostRecord() const {
    const auto found = secrets->inner.blobs.find(SecretAccount::hostSettings);
    if (found == secrets->inner.blobs.end()) return std::nullopt;
    return text(found->second);
  }

  QTemporaryDir folder;
  std::shared_ptr<SaveFailingSecrets> secrets = std::make_shared<SaveFailingSecrets>();
};

TEST_F(AppSettingsTest, FreshFileGivesTheDefaultsAndStaysEmpty) {
  const auto settings = open();
  EXPECT_EQ(settings->role(), AppRole::host);
  EXPECT_TRUE(settings->clipboardSync());
  EXPECT_EQ(settings->qualityMode(), QualityMode::balanced);
  EXPECT_TRUE(settings->savedPeerLabel().isEmpty());
  EXPECT_TRUE(settings->savedPeerDeviceID().isEmpty());
  EXPECT_FALSE(settings->hasSavedPeer());
  EXPECT_FALSE(settings->rememberPeerCode());
  EXPECT_TRUE(settings->installUpdatesAutomatically());
  EXPECT_FALSE(settings->sessionToolbarHidden());
  // Reading a default must not write it, otherwise a later change of the default would not reach
  // existing files.
  EXPECT_TRUE(file()->allKeys().isEmpty());
}

TEST_F(AppSettingsTest, InvalidStoredValuesReadAsDefaultsAndAreNotRewritten) {
  // Stored names are matched exactly, including case: "Controller" and "lowbandwidth" fall back to
  // the defaults. A flag that is neither "true" nor "false" reads as the default for clipboard
  // sync, which is on.
  const struct {
    QString role;
    AppRole expectedRole;
    QString quality;
    QualityMode expectedQuality;
    QString flag;
    bool expectedClipboardSync;
  } cases[] = {
      {"controller", AppRole::controller, "lowBandwidth", QualityMode::lowBandwidth, "false", false},
      {"Controller", AppRole::host, "Best", QualityMode::balanced, "maybe", true},
      {"", AppRole::host, "lowbandwidth", QualityMode::balanced, "", true},
      {"host", AppRole::host, "best", QualityMode::best, "true", true},
  };
  for (const auto &item : cases) {
    SCOPED_TRACE(item.role.toStdString() + " " + item.quality.toStdString());
    store(AppSettings::Key::role, item.role);
    store(AppSettings::Key::qualityMode, item.quality);
    store(AppSettings::Key::clipboardSync, item.flag);
    const auto settings = open();
    EXPECT_EQ(settings->role(), item.expectedRole);
    EXPECT_EQ(settings->qualityMode(), item.expectedQuality);
    EXPECT_EQ(settings->clipboardSync(), item.expectedClipboardSync);
    // The unusable text must still be in the file after opening, because falling back is a matter
    // of reading alone.
    EXPECT_EQ(file()->value(AppSettings::Key::role).toString(), item.role);
    EXPECT_EQ(file()->value(AppSettings::Key::qualityMode).toString(), item.quality);
  }
}

TEST_F(AppSettingsTest, UnattendedAccessMovesIntoTheSecretStoreOnce) {
  // The sealed store and the failing save raise the same error, so one text serves both kinds of
  // row.
  const std::string sealed = KeychainError::status(KeychainStatus::unreachable).description();
  const std::string unreadable = "settings: host settings unreadable, asking before each connection: ";
  const std::string moved = "[fh] INFO settings: moved unattended access into secure storage\n";
  // Each row sets up a stored state, opens the settings once and lists the outcome. A readable
  // record wins over the older key, and without one the key's value is moved, or false if there is
  // no key. When the record cannot be read or saved, access is off even though the key says true,
  // and the key stays so that a later start can try again.
  const struct {
    const char *name;
    std::optional<std::string> record;
    std::optional<bool> legacy;
    bool existingInstall;
    // Makes loading fail, in contrast to `failSaves`, which lets loading work and stops the write
    // that follows.
    bool sealedStore;
    bool failSaves;
    bool expected;
    std::optional<std::string> recordAfter;
    bool legacyKept;
    std::string logged;
  } cases[] = {
      {"legacy off, existing install", std::nullopt, false, true, false, false, false, R"({"unattendedAccess":false})",
       false, moved},
      {"legacy on", std::nullopt, true, false, false, false, true, R"({"unattendedAccess":true})", false, moved},
      {"nothing stored, existing install", std::nullopt, std::nullopt, true, false, false, false,
       R"({"unattendedAccess":false})", false, moved},
      {"nothing stored, new install", std::nullopt, std::nullopt, false, false, false, false,
       R"({"unattendedAccess":false})", false, moved},
      {"record wins over a leftover legacy key, which goes", R"({"unattendedAccess":true})", false, true, false, false,
       true, R"({"unattendedAccess":true})", false, ""},
      {"record that does not decode", "{}", true, true, false, false, false, "{}", true,
       "[fh] ERROR " + unreadable + "This computer's stored host-settings could not be read.\n"},
      {"secret store that cannot be read", std::nullopt, true, true, true, false, false, std::nullopt, true,
       "[fh] ERROR " + unreadable + sealed + "\n"},
      {"record that cannot be saved", std::nullopt, true, true, false, true, false, std::nullopt, true,
       "[fh] ERROR settings: host settings could not be saved: " + sealed + "\n"},
  };
  for (const auto &item : cases) {
    SCOPED_TRACE(item.name);
    // All rows run in one fixture, so whatever the previous row left in the file and the secret
    // store must go first.
    file()->clear();
    secrets->inner.blobs.clear();
    if (item.record) secrets->inner.blobs[SecretAccount::hostSettings] = bytes(*item.record);
    // Tests whether the row has a key at all, not its value: a stored false must reach the file
    // too.
    if (item.legacy) store(AppSettings::Key::legacyUnattendedAccess, *item.legacy);
    secrets->inner.isSealed = item.sealedStore;
    secrets->failSaves = item.failSaves;

    // The move happens while the settings are being opened, so capturing has to start before that.
    // The text is compared as a whole, and an empty expectation means that nothing may be logged.
    testing::internal::CaptureStderr();
    const auto settings = open(item.existingInstall);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), item.logged);
    // Opening up the store must not change the answer: the sealed row still expects access to be
    // off, although the older key says true.
    secrets->inner.isSealed = false;
    EXPECT_EQ(settings->unattendedAccess(), item.expected);
    EXPECT_EQ(hostRecord(), item.recordAfter);
    EXPECT_EQ(file()->contains(AppSettings::Key::legacyUnattendedAccess), item.legacyKept && item.legacy.has_value());
  }
}

// A start stopped between saving the record and removing the older key leaves both; the next
// start must not keep the key, or a record lost later brings the key's value back.
TEST_F(AppSettingsTest, ALeftoverLegacyKeyCannotTurnUnattendedAccessBackOnOnceTheRecordIsLost) {
  // The two sources disagree on purpose of the check: the record says off and the leftover key
  // says on.
  secrets->inner.blobs[SecretAccount::hostSettings] = bytes(R"({"unattendedAccess":false})");
  store(AppSettings::Key::legacyUnattendedAccess, true);

  // The temporary settings object is gone by the end of this statement, so the next checks see
  // what that start left behind.
  EXPECT_FALSE(open()->unattendedAccess());
  EXPECT_FALSE(file()->contains(AppSettings::Key::legacyUnattendedAccess));
  EXPECT_EQ(hostRecord(), R"({"unattendedAccess":false})");

  // With both sources gone, the next start has nothing to restore, so it settles on off and writes
  // a new record.
  secrets->inner.blobs.erase(SecretAccount::hostSettings);
  EXPECT_FALSE(open()->unattendedAccess());
  EXPECT_EQ(hostRecord(), R"({"unattendedAccess":false})");
}

TEST_F(AppSettingsTest, EveryAssignmentIsWrittenAtOnceAndAnnounced) {
  const auto settings = open();
  std::vector<QString> announced;
  // Two signals are observed, so the other setters called below leave no entry in `announced`.
  QObject::connect(settings.get(), &AppSettings::roleChanged,
                   [&](AppRole role) { announced.push_back(QString::fromUtf8(farhand::rawValue(role))); });
  QObject::connect(settings.get(), &AppSettings::clipboardSyncChanged,
                   [&](bool on) { announced.push_back(on ? "sync on" : "sync off"); });

  settings->setRole(AppRole::controller);
  // The repeated call checks that an unchanged value is announced again, which is why "controller"
  // appears twice in the expected list.
  settings->setRole(AppRole::controller);
  // Sync is already on by default, so this call shows that the key is written even when the value
  // does not change.
  settings->setClipboardSync(true);
  settings->setQualityMode(QualityMode::best);
  settings->setRememberPeerCode(true);
  settings->setInstallUpdatesAutomatically(false);
  settings->setSessionToolbarHidden(true);
  settings->setUnattendedAccess(true);
  EXPECT_EQ(announced, (std::vector<QString>{"controller", "controller", "sync on"}));

  // The first settings object is still alive here, so the values cannot depend on it being closed.
  const auto written = file();
  EXPECT_EQ(written->value(AppSettings::Key::role).toString(), "controller");
  EXPECT_EQ(written->value(AppSettings::Key::clipboardSync).toString(), "true") << "the same value is written too";
  EXPECT_EQ(written->value(AppSettings::Key::qualityMode).toString(), "best");
  EXPECT_EQ(written->value(AppSettings::Key::rememberPeerCode).toString(), "true");
  EXPECT_EQ(written->value(AppSettings::Key::installUpdatesAutomatically).toString(), "false");
  EXPECT_EQ(written->value(AppSettings::Key::sessionToolbarHidden).toString(), "true");
  EXPECT_EQ(hostRecord(), R"({"unattendedAccess":true})");

  const auto reopened = open();
  EXPECT_EQ(reopened->role(), AppRole::controller);
  EXPECT_EQ(reopened->qualityMode(), QualityMode::best);
  EXPECT_TRUE(reopened->unattendedAccess());
  EXPECT_FALSE(reopened->installUpdatesAutomatically());
  EXPECT_TRUE(reopened->sessionToolbarHidden());

  // A failed save keeps the choice for this process only.
  secrets->failSaves = true;
  testing::internal::CaptureStderr();
  reopened->setUnattendedAccess(false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[fh] ERROR settings: host settings could not be saved: " +
                KeychainError::status(KeychainStatus::unreachable).description() + "\n");
  // The running object now says off while the record still says on, so the two differ until a save
  // succeeds.
  EXPECT_FALSE(reopened->unattendedAccess());
  EXPECT_EQ(hostRecord(), R"({"unattendedAccess":true})");
}

TEST_F(AppSettingsTest, SavedPeerGoesThroughTheDeviceIDRule) {
  const auto settings = open();
  // Labels lose the white space around them. Device IDs lose hyphens and spaces and must then have
  // nine digits: "123-456-789" passes, while five or ten digits are stored as an empty ID. The
  // label is saved either way. The rows share one settings object, so the third also shows that a
  // bad ID replaces the good one saved before it.
  const struct {
    QString label;
    QString deviceID;
    QString savedLabel;
    QString savedDeviceID;
  } cases[] = {
      {"  Studio Mac \n", "123-456-789", "Studio Mac", "123456789"},
      {"Desk", "123 456 789", "Desk", "123456789"},
      {"Desk", "12345", "Desk", ""},
      {"\tLab\t", "1234567890", "Lab", ""},
  };
  for (const auto &item : cases) {
    SCOPED_TRACE(item.deviceID.toStdString());
    settings->savePeer(item.label, item.deviceID);
    EXPECT_EQ(settings->savedPeerLabel(), item.savedLabel);
    EXPECT_EQ(settings->savedPeerDeviceID(), item.savedDeviceID);
    // A saved peer is judged by the ID, so a label alone does not count as one.
    EXPECT_EQ(settings->hasSavedPeer(), !item.savedDeviceID.isEmpty());
    EXPECT_EQ(file()->value(AppSettings::Key::savedPeerLabel).toString(), item.savedLabel);
    EXPECT_EQ(file()->value(AppSettings::Key::savedPeerDeviceID).toString(), item.savedDeviceID);
  }

  // Gives forgetPeer() something to clear: a valid peer and the remember flag switched on.
  settings->savePeer("Desk", "987654321");
  settings->setRememberPeerCode(true);
  settings->forgetPeer();
  const auto written = file();
  // A missing key also reads as an empty string, so this holds whether the entry was blanked or
  // removed.
  EXPECT_EQ(written->value(AppSettings::Key::savedPeerLabel).toString(), "");
  EXPECT_EQ(written->value(AppSettings::Key::savedPeerDeviceID).toString(), "");
  // The flag is different: a missing key would read as "", so "false" has to be written out.
  EXPECT_EQ(written->value(AppSettings::Key::rememberPeerCode).toString(), "false");
  EXPECT_FALSE(settings->hasSavedPeer());
}

}  // namespace
