/*
 * Holds the preferences in memory over a QSettings store, with unattended access kept in the
 * secret store instead. Construction reads the values, falling back to registered defaults;
 * ordinary setters change the member, write through and then emit. Unattended access is loaded by
 * a prepared function that either runs during construction or is taken by the caller, and
 * applyUnattendedAccess() brings its result back on the main thread. A value set before then wins
 * over the loaded one.
 */
#include "FarHandCore/Settings/AppSettings.h"

#include <utility>

#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Identity/DeviceID.h"
#include "FarHandCore/Identity/IdentityFileStore.h"
#include "FarHandCore/Threading/MainThreadCheck.h"

namespace farhand {

namespace {

std::string describe(const std::exception &error) { return error.what(); }

}  // namespace

// Defaults are looked up on reading and not written to the store. A key without an entry gives an
// invalid QVariant, which the readers turn into false or empty text.
QVariant AppSettings::registeredDefault(const QString &key) {
  static const QVariantMap defaults{
      {Key::role, QStringLiteral("host")},
      {Key::clipboardSync, true},
      {Key::qualityMode, QStringLiteral("balanced")},
      {Key::savedPeerLabel, QString()},
      {Key::savedPeerDeviceID, QString()},
      {Key::rememberPeerCode, false},
      {Key::installUpdatesAutomatically, true},
      {Key::sessionToolbarHidden, false},
  };
  return defaults.value(key);
}

std::unique_ptr<QSettings> AppSettings::standardSettings() {
  // Named explicitly rather than through the application's names, so every tool and test that
  // opens the standard store opens the same file.
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("FarHand"),
                                     QStringLiteral("FarHand"));
}

// Reads the secret store before returning; the constructor taking a SecretReading can leave that
// for later.
AppSettings::AppSettings(std::unique_ptr<QSettings> settings, bool isExistingInstall,
                         std::optional<SecretStore> secrets, QObject *parent)
    : AppSettings(std::move(settings), isExistingInstall, std::move(secrets), SecretReading::atConstruction, parent) {
  MainThreadCheck::require();
}

AppSettings::AppSettings(std::unique_ptr<QSettings> settings, bool isExistingInstall,
                         std::optional<SecretStore> secrets, SecretReading reading, QObject *parent)
    : QObject(parent),
      settings_(settings ? std::move(settings) : standardSettings()),
      secrets_(secrets ? std::move(*secrets)
                       : SecretStore::forThisMac(IdentityFileStore(IdentityFileStore::systemDefaultDirectory()))) {
  MainThreadCheck::require();
  // Whether an identity existed used to decide unattended access for a lost record; it no longer
  // does (see decideUnattendedAccess), but the application still says.
  (void)isExistingInstall;

  // Anything but the exact text "controller" means host.
  role_ = readText(Key::role) == QLatin1String("controller") ? AppRole::controller : AppRole::host;
  // Captures copies rather than this, so the load touches neither settings_ nor any member. The
  // old key is read here, when the function is created, not when it runs.
  pendingUnattendedAccess_ = [secrets = secrets_, legacy = legacyUnattendedAccess()] {
    return decideUnattendedAccess(secrets, legacy);
  };
  if (reading == SecretReading::atConstruction) applyUnattendedAccess(takeUnattendedAccessLoad()());
  clipboardSync_ = readBool(Key::clipboardSync);
  qualityMode_ = qualityModeFromRawValue(readText(Key::qualityMode).toStdString()).value_or(QualityMode::balanced);
  savedPeerLabel_ = readText(Key::savedPeerLabel);
  savedPeerDeviceID_ = readText(Key::savedPeerDeviceID);
  rememberPeerCode_ = readBool(Key::rememberPeerCode);
  installUpdatesAutomatically_ = readBool(Key::installUpdatesAutomatically);
  sessionToolbarHidden_ = readBool(Key::sessionToolbarHidden);
}

std::optional<bool> AppSettings::legacyUnattendedAccess() const {
  // A missing key must stay distinct from a stored false, because a stored value of either kind
  // has to be removed later.
  if (!settings_->value(Key::legacyUnattendedAccess).isValid()) return std::nullopt;
  return readBool(Key::legacyUnattendedAccess);
}

void AppSettings::removeLegacyUnattendedAccess() {
  settings_->remove(Key::legacyUnattendedAccess);
  settings_->sync();
}

// A record decides alone: with true in the record and false under the old key, the result is true
// and the key goes. Without a record the old value, or false, is saved as the new record.
AppSettings::UnattendedAccessLoad AppSettings::decideUnattendedAccess(const SecretStore &secrets,
                                                                      std::optional<bool> legacy) {
  try {
    // Unlike the rule that a start finding the record leaves the older build's key untouched, the
    // key goes whenever the record is there: a start stopped between saving the record and
    // removing the key would otherwise keep it, and a record lost later would bring its value back
    // (unattended access on again without anyone choosing it). The record's value wins.
    if (const auto stored = secrets.hostSettings())
      return {.value = stored->unattendedAccess, .removeLegacy = legacy.has_value()};
  } catch (const std::exception &error) {
    FHLog::error(
        [&] { return "settings: host settings unreadable, asking before each connection: " + describe(error); });
    // An unreadable record is not treated as a missing one; returning here avoids saving a new
    // record over it.
    return {};
  }

  // No record: carry a value an older build stored; otherwise off. Deriving "on" for an existing
  // installation would silently drop the consent prompt whenever the record was lost.
  const bool value = legacy.value_or(false);
  try {
    // Saving comes before the result that asks for the old key's removal. In the other order a
    // failed save could lose the only copy of the choice.
    secrets.saveHostSettings(HostSettings{.unattendedAccess = value});
  } catch (const std::exception &error) {
    FHLog::error([&] { return "settings: host settings could not be saved: " + describe(error); });
    return {};
  }
  FHLog::info([] { return "settings: moved unattended access into secure storage"; });
  return {.value = value, .removeLegacy = legacy.has_value()};
}

std::function<AppSettings::UnattendedAccessLoad()> AppSettings::takeUnattendedAccessLoad() {
  // Leaves an empty function behind, so the load can be taken once; calling the result of a second
  // take throws std::bad_function_call. After a read at construction it is already gone.
  return std::exchange(pendingUnattendedAccess_, nullptr);
}

void AppSettings::applyUnattendedAccess(UnattendedAccessLoad load) {
  MainThreadCheck::require();
  // Done before the early return, so the old key goes even when the loaded value is ignored.
  if (load.removeLegacy) removeLegacyUnattendedAccess();
  // The user may have chosen a value while the load was pending; applying the older one would undo
  // that choice. An equal value emits nothing.
  if (unattendedAccessAssigned_ || load.value == unattendedAccess_) return;
  unattendedAccess_ = load.value;
  emit unattendedAccessChanged(load.value);
}

bool AppSettings::readBool(const char *key) const {
  const QVariant value = settings_->value(key);
  const bool fallback = registeredDefault(key).toBool();
  if (!value.isValid()) return fallback;
  if (value.typeId() == QMetaType::Bool) return value.toBool();
  // A text file keeps bools as text.
  const QString text = value.toString();
  // Only these exact spellings count: "True" or "yes" gives the key's default.
  if (text == QLatin1String("true") || text == QLatin1String("1")) return true;
  if (text == QLatin1String("false") || text == QLatin1String("0")) return false;
  return fallback;
}

QString AppSettings::readText(const char *key) const {
  const QVariant value = settings_->value(key);
  if (!value.isValid() || !value.canConvert<QString>()) return registeredDefault(key).toString();
  return value.toString();
}

void AppSettings::write(const char *key, const QVariant &value) {
  settings_->setValue(key, value);
  // Writes now instead of waiting for QSettings to do so from the event loop.
  settings_->sync();
}

// The member and the store change before the signal, so a slot reading either sees the new role.
// The signal goes out even for an unchanged value, so a slot that sets the role again would
// recurse.
void AppSettings::setRole(AppRole role) {
  MainThreadCheck::require();
  role_ = role;
  write(Key::role, QString::fromUtf8(rawValue(role)));
  emit roleChanged(role);
}

void AppSettings::setUnattendedAccess(bool on) {
  MainThreadCheck::require();
  // Set even if saving fails below, so a load applied later can't replace this choice.
  unattendedAccessAssigned_ = true;
  unattendedAccess_ = on;
  try {
    secrets_.saveHostSettings(HostSettings{.unattendedAccess = on});
  } catch (const std::exception &error) {
    // A failed save is only logged: the new value holds in memory and is still announced, but the
    // next start reads whatever the secret store holds.
    FHLog::error([&] { return "settings: host settings could not be saved: " + describe(error); });
  }
  emit unattendedAccessChanged(on);
}

void AppSettings::setClipboardSync(bool on) {
  MainThreadCheck::require();
  clipboardSync_ = on;
  write(Key::clipboardSync, on);
  emit clipboardSyncChanged(on);
}

void AppSettings::setQualityMode(QualityMode mode) {
  MainThreadCheck::require();
  qualityMode_ = mode;
  // Stored as the raw text that the constructor parses back.
  write(Key::qualityMode, QString::fromUtf8(rawValue(mode)));
  emit qualityModeChanged(mode);
}

void AppSettings::setSavedPeerLabel(const QString &label) {
  MainThreadCheck::require();
  savedPeerLabel_ = label;
  write(Key::savedPeerLabel, label);
  emit savedPeerLabelChanged(label);
}

void AppSettings::setSavedPeerDeviceID(const QString &deviceID) {
  MainThreadCheck::require();
  savedPeerDeviceID_ = deviceID;
  write(Key::savedPeerDeviceID, deviceID);
  emit savedPeerDeviceIDChanged(deviceID);
}

void AppSettings::setRememberPeerCode(bool on) {
  MainThreadCheck::require();
  rememberPeerCode_ = on;
  write(Key::rememberPeerCode, on);
  emit rememberPeerCodeChanged(on);
}

void AppSettings::setInstallUpdatesAutomatically(bool on) {
  MainThreadCheck::require();
  installUpdatesAutomatically_ = on;
  write(Key::installUpdatesAutomatically, on);
  emit installUpdatesAutomaticallyChanged(on);
}

void AppSettings::setSessionToolbarHidden(bool hidden) {
  MainThreadCheck::require();
  sessionToolbarHidden_ = hidden;
  write(Key::sessionToolbarHidden, hidden);
  emit sessionToolbarHiddenChanged(hidden);
}

// Only the ID counts: a label alone, or an ID that canonicalize() refuses, is no saved peer.
bool AppSettings::hasSavedPeer() const { return DeviceID::canonicalize(savedPeerDeviceID_).has_value(); }

void AppSettings::savePeer(const QString &label, const QString &deviceID) {
  MainThreadCheck::require();
  // Label and ID change one after the other, each with its own signal, so a slot on the label's
  // signal still sees the previous ID.
  setSavedPeerLabel(label.trimmed());
  // A refused ID is stored as empty text, so it also replaces an earlier peer's ID.
  setSavedPeerDeviceID(DeviceID::canonicalize(deviceID).value_or(QString()));
}

void AppSettings::forgetPeer() {
  MainThreadCheck::require();
  setSavedPeerLabel(QString());
  setSavedPeerDeviceID(QString());
  // Without this, a peer saved later would inherit the choice to remember the code.
  setRememberPeerCode(false);
}

}  // namespace farhand
