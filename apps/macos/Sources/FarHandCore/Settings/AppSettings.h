// The user's choices, kept across launches: the role, unattended access, clipboard sync, picture
// quality, the one saved peer, automatic updates and the session toolbar.
//
// Every preference lives in a QSettings store under a key that begins with "fh.", except
// unattended access, which lives in the secret store as the "host-settings" record. Each
// assignment writes (and syncs) at once, even when the value is unchanged, and then emits its
// change signal with the value; nothing is written in batches or at quit. Registered defaults are
// answered in memory and never written: a fresh store stays empty after every default was read,
// and a stored value that is not valid reads as the default without being rewritten.
//
// One object per process, made at start before the identity is opened.
// Main thread only, checked at every entry.
// Secret store failures are logged and never thrown: at start they turn unattended access off (a
// host then asks before each connection); on assignment the new value stays in memory unsaved.
#pragma once

#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

#include "FarHandCore/Identity/SecretStore.h"
#include "FarHandCore/Settings/AppRole.h"
#include "FarHandCore/Settings/QualityMode.h"

namespace farhand {

class AppSettings : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool unattendedAccess READ unattendedAccess WRITE setUnattendedAccess NOTIFY unattendedAccessChanged)
  Q_PROPERTY(bool clipboardSync READ clipboardSync WRITE setClipboardSync NOTIFY clipboardSyncChanged)
  Q_PROPERTY(QString savedPeerLabel READ savedPeerLabel WRITE setSavedPeerLabel NOTIFY savedPeerLabelChanged)
  Q_PROPERTY(
      QString savedPeerDeviceID READ savedPeerDeviceID WRITE setSavedPeerDeviceID NOTIFY savedPeerDeviceIDChanged)
  Q_PROPERTY(bool rememberPeerCode READ rememberPeerCode WRITE setRememberPeerCode NOTIFY rememberPeerCodeChanged)
  Q_PROPERTY(bool installUpdatesAutomatically READ installUpdatesAutomatically WRITE setInstallUpdatesAutomatically
                 NOTIFY installUpdatesAutomaticallyChanged)
  Q_PROPERTY(bool sessionToolbarHidden READ sessionToolbarHidden WRITE setSessionToolbarHidden NOTIFY
                 sessionToolbarHiddenChanged)
  Q_PROPERTY(bool hasSavedPeer READ hasSavedPeer NOTIFY savedPeerDeviceIDChanged)

 public:
  // The keys of the settings store.
  struct Key {
    static constexpr const char *role = "fh.role";
    // Where older builds kept unattended access; read once, then removed. Not registered.
    static constexpr const char *legacyUnattendedAccess = "fh.unattendedAccess";
    static constexpr const char *clipboardSync = "fh.clipboardSync";
    static constexpr const char *qualityMode = "fh.qualityMode";
    static constexpr const char *savedPeerLabel = "fh.savedPeer.label";
    static constexpr const char *savedPeerDeviceID = "fh.savedPeer.deviceID";
    static constexpr const char *rememberPeerCode = "fh.savedPeer.rememberCode";
    static constexpr const char *installUpdatesAutomatically = "fh.installUpdatesAutomatically";
    static constexpr const char *sessionToolbarHidden = "fh.sessionToolbarHidden";
  };

  // The value answered for a registered key while nothing is stored under it; an invalid QVariant
  // for any other key.
  static QVariant registeredDefault(const QString &key);

  // The user's own settings file ($XDG_CONFIG_HOME/FarHand/FarHand.conf, INI format).
  static std::unique_ptr<QSettings> standardSettings();

  // `settings` defaults to standardSettings(); `isExistingInstall` tells whether an identity file
  // existed before this launch; `secrets` defaults to the secret store of the system's default
  // identity folder.
  AppSettings(std::unique_ptr<QSettings> settings, bool isExistingInstall,
              std::optional<SecretStore> secrets = std::nullopt, QObject *parent = nullptr);

  // When unattended access is read from the secret store. `atConstruction` reads (and, without a
  // record, writes) it in the constructor. `later` leaves it off until the caller runs the work
  // takeUnattendedAccessLoad() hands out and gives its outcome to applyUnattendedAccess(): the
  // secret store may wait for the user (the keyring's prompt), so the application does this off
  // its main thread.
  enum class SecretReading { atConstruction, later };
  AppSettings(std::unique_ptr<QSettings> settings, bool isExistingInstall, std::optional<SecretStore> secrets,
              SecretReading reading, QObject *parent = nullptr);

  // What the unattended-access work found: the value, and whether an older build's value is to go
  // from the settings store (moved into a new record, or beside a record that already holds the
  // value), which applyUnattendedAccess then removes there.
  struct UnattendedAccessLoad {
    bool value = false;
    bool removeLegacy = false;
  };
  // Main thread. The pending unattended-access work once (an empty function when the constructor
  // read it, or when it was already taken). The work touches only its own copies, never this
  // object, so it may run on any thread and outlive this object.
  std::function<UnattendedAccessLoad()> takeUnattendedAccessLoad();
  // Main thread. Takes the work's outcome: sets unattended access (emitting its change) and removes
  // the legacy value when the work says so. Ignored once unattended access was assigned meanwhile.
  void applyUnattendedAccess(UnattendedAccessLoad load);

  AppRole role() const { return role_; }
  bool unattendedAccess() const { return unattendedAccess_; }
  bool clipboardSync() const { return clipboardSync_; }
  QualityMode qualityMode() const { return qualityMode_; }
  const QString &savedPeerLabel() const { return savedPeerLabel_; }
  const QString &savedPeerDeviceID() const { return savedPeerDeviceID_; }
  bool rememberPeerCode() const { return rememberPeerCode_; }
  bool installUpdatesAutomatically() const { return installUpdatesAutomatically_; }
  bool sessionToolbarHidden() const { return sessionToolbarHidden_; }

  void setRole(AppRole role);
  void setUnattendedAccess(bool on);
  void setClipboardSync(bool on);
  void setQualityMode(QualityMode mode);
  void setSavedPeerLabel(const QString &label);
  void setSavedPeerDeviceID(const QString &deviceID);
  void setRememberPeerCode(bool on);
  void setInstallUpdatesAutomatically(bool on);
  void setSessionToolbarHidden(bool hidden);

  // True when the saved Device ID reduces to nine digits.
  bool hasSavedPeer() const;
  // Saves the label trimmed of white space at both ends, and the Device ID in canonical form (empty
  // when it does not reduce to a Device ID, which clears the saved one).
  void savePeer(const QString &label, const QString &deviceID);
  // Clears both saved texts and the remember-code choice.
  void forgetPeer();

  QSettings &settings() const { return *settings_; }

 signals:
  void roleChanged(farhand::AppRole role);
  void unattendedAccessChanged(bool on);
  void clipboardSyncChanged(bool on);
  void qualityModeChanged(farhand::QualityMode mode);
  void savedPeerLabelChanged(const QString &label);
  void savedPeerDeviceIDChanged(const QString &deviceID);
  void rememberPeerCodeChanged(bool on);
  void installUpdatesAutomaticallyChanged(bool on);
  void sessionToolbarHiddenChanged(bool hidden);

 private:
  // Reads the record, or without one stores the legacy value (when given) or off. A legacy value is
  // removed in both cases, except when the record cannot be read or saved.
  static UnattendedAccessLoad decideUnattendedAccess(const SecretStore &secrets, std::optional<bool> legacy);
  std::optional<bool> legacyUnattendedAccess() const;
  void removeLegacyUnattendedAccess();
  // The stored value when it is a bool (or the text of one), else the registered default.
  bool readBool(const char *key) const;
  QString readText(const char *key) const;
  void write(const char *key, const QVariant &value);

  std::unique_ptr<QSettings> settings_;
  SecretStore secrets_;
  std::function<UnattendedAccessLoad()> pendingUnattendedAccess_;
  bool unattendedAccessAssigned_ = false;
  AppRole role_ = AppRole::host;
  bool unattendedAccess_ = false;
  bool clipboardSync_ = true;
  QualityMode qualityMode_ = QualityMode::balanced;
  QString savedPeerLabel_;
  QString savedPeerDeviceID_;
  bool rememberPeerCode_ = false;
  bool installUpdatesAutomatically_ = true;
  bool sessionToolbarHidden_ = false;
};

}  // namespace farhand
