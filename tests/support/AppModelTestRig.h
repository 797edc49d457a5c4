// An AppModel over fakes, for tests of the model and of screens built from it. Header-only.
//
//   farhand::testing::AppModelTestRig rig;      // knobs below may be set before makeModel()
//   rig.role = farhand::AppRole::controller;
//   auto model = rig.makeModel();
//   rig.coordinator().signaling->authenticate();  // the model's coordinator is now signed in
//
// What is real: the identity (in a temporary folder, in-memory key and secret stores; a new one per
// rig unless `fixedIdentity`, which opens the same one every run), the
// settings (an INI file in that folder), the desktop backend (of `desktopKind`; a portal one sits on
// a bus connection that was never opened, so it asks nothing of any bus), the session coordinator (over the scripted signalling
// service, fake peer connections and one manual clock), the account linker (in-memory token
// stores, a service address where nothing listens: restore() finds no token and says unlinked),
// the stay-awake controller (recording power backend), the keyboard tap (fake grab), the presence
// sources. What is recorded: the construction order (`built`), every coordinator made
// (`coordinators`, with its role and the signalling states it went through), the system-log lines,
// the consent notifications, the pages opened, the release-feed requests of the update checker
// (inert by default: updates disabled, so it never asks; `makeUpdateChecker` replaces it). The URL bus and the clipboard's secret list are
// the rig's own, never the process's.
//
// Time stands still until `clock->advance(...)`; run settle() (ManualCoordinatorClock.h) to let
// woken tasks and queued settings subscriptions run. Main thread only.
#pragma once

#include <QSettings>
#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeCoordinatorSignaling.h"
#include "FakeKeyboardGrab.h"
#include "FakePasteboard.h"
#include "FakePeerConnection.h"
#include "FakeSystemCursorSource.h"
#include "FarHand/Entry/URLCallbackBus.h"
#include "FarHand/Model/AppModel.h"
#include "FarHandCore/Account/APIClient.h"
#include "FarHandCore/Account/InMemoryDeviceTokenStore.h"
#include "FarHandCore/Config/WrittenURL.h"
#include "FarHandCore/Host/DesktopBackend.h"
#include "FarHandCore/Identity/DeviceSigningKey.h"
#include "FarHandCore/Identity/IdentityFileStore.h"
#include "FarHandCore/Identity/IdentityRecord.h"
#include "FarHandCore/Identity/IdentityStore.h"
#include "FarHandCore/Identity/InMemoryDeviceKeyStore.h"
#include "FarHandCore/Identity/InMemorySecretStore.h"
#include "FarHandCore/Input/ClipboardSecrets.h"
#include "FarHandCore/Input/KeyboardCaptureTap.h"
#include "FarHandCore/Input/RecordingEventSink.h"
#include "FarHandCore/Permissions/PermissionProbes.h"
#include "FarHandCore/Power/StayAwake.h"
#include "FarHandCore/Settings/LaunchAtLogin.h"
#include "FarHandCore/Signaling/ConnectionPeerSessionFactory.h"
#include "FarHandCore/Signaling/ConsentNotifying.h"
#include "FarHandCore/Update/UpdateChecker.h"
#include "ManualCoordinatorClock.h"
#include "Platform/Wayland/PortalDesktopBackend.h"
#include "Platform/X11/X11DesktopBackend.h"
#include "QtTestLoop.h"
#include "RecordingPowerBackend.h"

namespace farhand::testing {

// Permission answers the test sets.
class FakePermissionProbes final : public PermissionProbes {
 public:
  explicit FakePermissionProbes(std::shared_ptr<std::pair<bool, bool>> answers) : answers_(std::move(answers)) {}
  bool screenRecording() override { return answers_->first; }
  bool accessibility() override { return answers_->second; }

 private:
  std::shared_ptr<std::pair<bool, bool>> answers_;
};

// Notifications as lines: "notify <promptID>", "withdraw".
class RecordingConsentNotifier final : public ConsentNotifying {
 public:
  explicit RecordingConsentNotifier(std::shared_ptr<std::vector<std::string>> journal) : journal_(std::move(journal)) {}
  void notify(const ConsentRequest &request) override { journal_->push_back("notify " + request.promptID); }
  void withdraw() override { journal_->push_back("withdraw"); }

 private:
  std::shared_ptr<std::vector<std::string>> journal_;
};

// Launch at login that takes every change as asked.
class FakeLaunchAtLogin final : public LaunchAtLogin {
 public:
  bool isEnabled() const override { return enabled; }
  std::optional<QString> lastError() const override { return error; }
  bool isAvailable() const override { return available; }
  void refresh() override { emit changed(); }
  void set(bool on) override {
    if (available) {
      enabled = on;
      error.reset();
    } else {
      error = QStringLiteral("Launch at login needs the installed Tamberlowen app.");
    }
    emit changed();
  }
  QString statusDescription() const override {
    return available ? (enabled ? QStringLiteral("Enabled") : QStringLiteral("Off")) : QStringLiteral("Unavailable");
  }
  bool enabled = false;
  bool available = true;
  std::optional<QString> error;
};

// A coordinator clock that forwards to one shared clock (a coordinator owns its clock).
class SharedClock final : public CoordinatorClock {
 public:
  explicit SharedClock(std::shared_ptr<CoordinatorClock> inner) : inner_(std::move(inner)) {}
  TolvaneCore::CoreDate now() const override { return inner_->now(); }
  QCoro::Task<bool> sleep(std::chrono::nanoseconds duration,
                          std::shared_ptr<TaskCancellation> cancellation = nullptr) override {
    return inner_->sleep(duration, std::move(cancellation));
  }

 private:
  std::shared_ptr<CoordinatorClock> inner_;
};

class AppModelTestRig {
 public:
  // One coordinator the model had built.
  struct MadeCoordinator {
    QPointer<SessionCoordinator> coordinator;
    // Owned by the coordinator: valid while `coordinator` is.
    FakeCoordinatorSignaling *signaling = nullptr;
    TolvaneCore::SessionRole role = TolvaneCore::SessionRole::Host;
    // The desktop backend it was built over.
    DesktopBackend *desktop = nullptr;
    // Every signalling state it published, as SignalingState::description() (survives it).
    std::shared_ptr<std::vector<std::string>> signalingStates = std::make_shared<std::vector<std::string>>();
  };

  AppModelTestRig() {
    if (!QCoreApplication::instance()) testApplication();
  }

  // ---- knobs, read by makeModel() ----
  AppRole role = AppRole::host;
  bool unattendedAccess = false;
  // Replaces the identity opener (for failures); the default opens the rig's folder.
  std::function<std::unique_ptr<IdentityStore>()> openIdentity;
  std::function<void()> resetIdentity;
  // When set, the default opener finds the fixed identity below in the rig's folder (written the
  // first time it opens an empty folder) instead of making a new one, so screens showing the
  // Device ID, the access code or anything of the key look the same on every run. Test data only.
  bool fixedIdentity = false;
  static constexpr const char *fixedDeviceID = "123456789";
  static constexpr const char *fixedAccessCode = "7K3M9QX2PDRW";
  // Replaces the inert update checker (it is still recorded as "updates").
  std::function<std::unique_ptr<UpdateChecker>()> makeUpdateChecker;
  // The desktop the model's host shares. The rig's coordinators take no part from it (their
  // platform seams are fakes); screens read its texts and status.
  DesktopBackendKind desktopKind = DesktopBackendKind::x11;
  // How long the coordinators give a failed peer connection before they give the session up.
  double iceFailureGrace = 45;

  // ---- the parts ----
  QTemporaryDir folder;
  InMemoryDeviceKeyStore deviceKeys;
  std::shared_ptr<InMemorySecretStore> secretBlobs = std::make_shared<InMemorySecretStore>();
  std::shared_ptr<InMemoryDeviceTokenStore> tokenBlobs = std::make_shared<InMemoryDeviceTokenStore>();
  std::shared_ptr<InMemoryDeviceTokenStore> pendingUnlinkBlobs = std::make_shared<InMemoryDeviceTokenStore>();
  std::shared_ptr<ManualCoordinatorClock> clock = std::make_shared<ManualCoordinatorClock>();
  std::shared_ptr<std::pair<bool, bool>> permissionAnswers = std::make_shared<std::pair<bool, bool>>(true, true);
  platform::FakePeerConnectionFactory connections;
  platform::FakePasteboard pasteboard;
  URLCallbackBus urlBus;
  ClipboardSecrets clipboardSecrets;

  // ---- what happened ----
  std::vector<std::string> built;
  std::vector<MadeCoordinator> coordinators;
  std::vector<std::string> systemLog;
  std::shared_ptr<std::vector<ReleaseTrack>> releaseRequests = std::make_shared<std::vector<ReleaseTrack>>();
  std::shared_ptr<std::vector<std::string>> notifications = std::make_shared<std::vector<std::string>>();
  std::vector<QUrl> openedPages;
  std::vector<QString> callbacks;  // unused by the rig; free for tests
  FakeKeyboardGrab *keyboardGrab = nullptr;
  platform::RecordingPowerBackend *power = nullptr;
  FakeLaunchAtLogin *launchAtLogin = nullptr;
  DesktopBackend *desktop = nullptr;

  // The identity folder (identity.json and the developer secret files live here).
  std::string identityFolder() const { return (folder.path() + QStringLiteral("/identity")).toStdString(); }
  QString settingsPath() const { return folder.path() + QStringLiteral("/settings.conf"); }
  SecretStore secretStore() const { return SecretStore(secretBlobs); }

  // The most recent coordinator.
  MadeCoordinator &coordinator() { return coordinators.back(); }

  AppModelDependencies dependencies() {
    AppModelDependencies made;
    const std::string identityDirectory = identityFolder();
    made.identityFileExists = [this, identityDirectory] {
      built.push_back("identityFileExists");
      return std::filesystem::exists(IdentityFileStore(identityDirectory).fileURL());
    };
    made.openIdentity = [this, identityDirectory] {
      built.push_back("identity");
      if (openIdentity) return openIdentity();
      if (fixedIdentity) writeFixedIdentity(identityDirectory);
      return std::make_unique<IdentityStore>(IdentityFileStore(identityDirectory), deviceKeys, secretStore(), true);
    };
    made.resetIdentity = [this, identityDirectory] {
      if (resetIdentity) return resetIdentity();
      IdentityStore::resetIdentity(IdentityFileStore(identityDirectory), deviceKeys, secretStore());
    };
    made.makeKeyboardCapture = [this] {
      built.push_back("keyboardCapture");
      auto grab = std::make_unique<FakeKeyboardGrab>();
      keyboardGrab = grab.get();
      return std::make_unique<KeyboardCaptureTap>(std::move(grab));
    };
    made.makeLaunchAtLogin = [this] {
      built.push_back("launchAtLogin");
      auto launch = std::make_unique<FakeLaunchAtLogin>();
      launchAtLogin = launch.get();
      return launch;
    };
    made.makeUpdateChecker = [this]() -> std::unique_ptr<UpdateChecker> {
      built.push_back("updates");
      if (makeUpdateChecker) return makeUpdateChecker();
      auto requests = releaseRequests;
      UpdateChecker::ReleaseFeed feed = [requests](ReleaseTrack track) -> QCoro::Task<std::optional<AppRelease>> {
        requests->push_back(std::move(track));
        co_return std::nullopt;
      };
      UpdateChecker::Environment environment;
      environment.clock = clock.get();
      return std::make_unique<UpdateChecker>(
          std::move(feed), UpdateChecker::linuxTrack(),
          UpdateAvailability::disabledInDevelopment(UpdateDisabledReason::testHooksCompiledIn), BuildNumber::parse("1"),
          [](std::string, BuildNumber) { return std::shared_ptr<UpdateInstaller>(); }, std::move(environment));
    };
    made.makeStayAwake = [this] {
      built.push_back("stayAwake");
      auto backend = std::make_unique<platform::RecordingPowerBackend>();
      power = backend.get();
      return std::make_unique<StayAwake>(std::move(backend));
    };
    made.makeConsentNotifier = [this] {
      built.push_back("consentNotifier");
      return std::make_unique<RecordingConsentNotifier>(notifications);
    };
    made.makeOfflinePresence = [this] {
      built.push_back("offlinePresence");
      return std::make_unique<SignalingPresenceSource>();
    };
    made.developmentServerBanner = [this]() -> std::optional<QString> {
      built.push_back("developmentServerBanner");
      return std::nullopt;
    };
    made.makeSettings = [this](bool isExistingInstall) {
      built.push_back(isExistingInstall ? "settings (existing install)" : "settings (new install)");
      auto stored = std::make_unique<QSettings>(settingsPath(), QSettings::IniFormat);
      stored->setValue(AppSettings::Key::role, QString::fromUtf8(rawValue(role).data()));
      stored->sync();
      auto settings = std::make_unique<AppSettings>(std::move(stored), isExistingInstall, secretStore());
      if (unattendedAccess) settings->setUnattendedAccess(true);
      return settings;
    };
    made.makeDesktopBackend = [this](AppSettings &) {
      built.push_back("desktopBackend");
      std::unique_ptr<DesktopBackend> backend;
      if (desktopKind == DesktopBackendKind::portal) {
        backend = std::make_unique<platform::PortalDesktopBackend>(platform::PortalRestoreTokenStore{},
                                                                   QDBusConnection(QStringLiteral("not-connected")));
      } else {
        backend = std::make_unique<platform::X11DesktopBackend>();
      }
      desktop = backend.get();
      return backend;
    };
    made.makePermissions = [this] {
      built.push_back("permissions");
      return std::make_unique<PermissionsModel>(std::make_unique<FakePermissionProbes>(permissionAnswers), false);
    };
    made.makeAccountLinker = [this](IdentityStore &identity, AppModelDependencies::KeyringWork runKeyringWork,
                                    std::function<void(const QUrl &)> open) {
      built.push_back("account");
      const QUrl nowhere(QStringLiteral("http://127.0.0.1:9"));
      return std::make_unique<AccountLinker>(identity, APIClient(nowhere, APIClient::defaultSession(), "test/0.0.0"),
                                             DeviceTokenStore(tokenBlobs), PendingUnlinkStore(pendingUnlinkBlobs),
                                             std::move(runKeyringWork), nowhere, std::move(open),
                                             [] { return std::string("test-hardware"); });
    };
    made.makeCoordinator = [this](IdentityStore &identity, TolvaneCore::SessionRole sessionRole,
                                  DesktopBackend &desktopBackend, ClipboardSecrets &secrets) {
      built.push_back(sessionRole == TolvaneCore::SessionRole::Host ? "coordinator (host)"
                                                                    : "coordinator (controller)");
      auto signaling = std::make_unique<FakeCoordinatorSignaling>();
      MadeCoordinator record;
      record.signaling = signaling.get();
      record.role = sessionRole;
      record.desktop = &desktopBackend;
      CoordinatorSeams seams;
      seams.signaling = std::move(signaling);
      seams.clock = std::make_unique<SharedClock>(clock);
      seams.eventSink = std::make_unique<RecordingEventSink>();
      seams.peerSessions = std::make_unique<ConnectionPeerSessionFactory>(connections);
      seams.displayTarget = InputDisplayTarget{{0, 0, 1920, 1080}};
      seams.cursorSource = std::make_unique<platform::FakeSystemCursorSource>();
      seams.pasteboard = &pasteboard;
      seams.clipboardSecrets = &secrets;
      seams.screenRecordingGranted = [] { return true; };
      auto coordinator = std::make_unique<SessionCoordinator>(identity, sessionRole, testConfig(iceFailureGrace),
                                                              CaptureSourceKind::synthetic, std::move(seams));
      record.coordinator = coordinator.get();
      auto states = record.signalingStates;
      auto *raw = coordinator.get();
      QObject::connect(raw, &SessionCoordinator::signalingStateChanged, raw,
                       [states, raw] { states->push_back(raw->signalingState().description()); });
      coordinators.push_back(record);
      return coordinator;
    };
    made.openInBrowser = [this](const QUrl &url) { openedPages.push_back(url); };
    made.clock = clock;
    made.systemLog = [this](const std::string &line) { systemLog.push_back(line); };
    made.urlBus = &urlBus;
    made.clipboardSecrets = &clipboardSecrets;
    made.followApplicationState = false;
    return made;
  }

  std::unique_ptr<AppModel> makeModel() { return std::make_unique<AppModel>(dependencies()); }

  // The fixed identity's record: its Device ID, a key kept in the file (the private scalar 1, 2, ...,
  // 32) and a fixed creation date.
  static IdentityRecord fixedIdentityRecord() {
    IdentityRecord record;
    record.deviceID = fixedDeviceID;
    std::vector<std::uint8_t> scalar(32);
    for (std::size_t index = 0; index < scalar.size(); ++index) scalar[index] = static_cast<std::uint8_t>(index + 1);
    record.privateKeyBase64 = DeviceSigningKey::base64(scalar);
    record.createdAt = std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000));
    record.keyStorage = "file";
    return record;
  }

  // Writes the fixed identity into `directory` and its access code into the rig's secret store,
  // unless an identity is there already (one the model made or changed is kept).
  void writeFixedIdentity(const std::string &directory) const {
    const IdentityFileStore files(directory);
    if (std::filesystem::exists(files.fileURL())) return;
    files.save(fixedIdentityRecord());
    secretStore().saveAccessCode(fixedAccessCode);
  }

  // A configuration naming an unused loopback service (nothing connects: the service is scripted).
  static FHConfig testConfig(double iceFailureGrace = 45) {
    using Seconds = FHConfig::Seconds;
    return FHConfig(*WrittenURL::parse(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("test"), Seconds(20),
                    Seconds(15), Seconds(15), Seconds(300), Seconds(0.5), Seconds(15), Seconds(3),
                    Seconds(iceFailureGrace), false);
  }
};

}  // namespace farhand::testing
