// The application's entry: one QApplication on the GLib event loop, one instance per user session
// and identity (a later launch hands its arguments over and exits 0; without a private folder for
// the lock, a launch says so and exits 1), then the main window, the tray item and the
// application's state, whose identity opens while the window already shows.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "FarHand/Account/AccountSection.h"
#include "FarHand/Development/InputSelfTest.h"
#include "FarHand/Entry/ApplicationCommandLine.h"
#include "FarHand/Entry/ApplicationShell.h"
#include "FarHand/Entry/DevelopmentDependencies.h"
#include "FarHand/Entry/InstanceClaim.h"
#include "FarHand/Entry/InstanceServerGate.h"
#include "FarHand/Entry/LeftoverSweep.h"
#include "FarHand/Entry/MainWindow.h"
#include "FarHand/Entry/ModelBinding.h"
#include "FarHand/Entry/QtMessageOutput.h"
#include "FarHand/Entry/TerminationSignals.h"
#include "FarHand/Entry/URLCallbackBus.h"
#include "FarHand/Model/AppModel.h"
#include "FarHand/Root/AppModelScreens.h"
#include "FarHand/Tray/MenuBarContent.h"
#include "FarHand/Update/CheckForUpdatesMenuItem.h"
#include "FarHand/Update/UpdateReadyBanner.h"
#include "FarHandCore/Config/DevelopmentHooks.h"
#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Settings/AppSettings.h"
#include "FarHandCore/Threading/EventLoopDrain.h"
#include "FarHandCore/Update/BundleLocation.h"
#include "Platform/AutostartLaunchAtLogin.h"
#include "Platform/InstanceChannel.h"
#include "Platform/InstanceServer.h"
#include "Platform/ProcessMemory.h"
#include "Platform/RuntimeFolder.h"

namespace {

using namespace farhand;

int refuse(const char *message) {
  std::fprintf(stderr, "tamberlowen: %s\n", message);
  return 1;
}

// "Tamberlowen 0.1.0 (build 1)", where this copy runs from (the installed bundle's folder, or a
// development run) and, in the development program, that its switches are compiled in.
int printVersion() {
  const platform::BundleLocation bundle = platform::BundleLocation::running();
  std::printf("Tamberlowen %s (build %s)\n", bundle.version().c_str(), bundle.build().c_str());
  if (bundle.isInstalledBundle()) {
    std::printf("installed bundle: %s\n", bundle.folder().c_str());
  } else {
    std::printf("not an installed bundle (development run): %s\n", bundle.executable().c_str());
  }
  // The development program says so: it trusts update keys from its environment, so a release
  // must never carry it (scripts/make-release.sh asks).
  if (DevelopmentHooks::areCompiledIn) std::printf("development switches compiled in\n");
  return 0;
}

// Which copy runs (after a self-update the relaunched program names its new build here), and the
// names the desktop shows for it.
void nameTheApplication(const platform::BundleLocation &bundle) {
  FHLog::info([&] {
    return "app: Tamberlowen " + bundle.version() + " (build " + bundle.build() + ") " +
           (bundle.isInstalledBundle() ? "from the installed bundle " + bundle.folder().string()
                                       : std::string("as a development run"));
  });
  QApplication::setApplicationDisplayName(QStringLiteral("Tamberlowen"));
  QApplication::setDesktopFileName(QStringLiteral("com.quend.tamberlowen"));
  QApplication::setApplicationVersion(QString::fromStdString(bundle.build()));
}

// This launch as the one instance: the lock outlives the socket, so no later launch becomes the
// instance while this one still answers.
struct ClaimedInstance {
  std::unique_ptr<platform::InstanceLock> lock;
  std::unique_ptr<platform::InstanceServer> server;
};

// Hands `arguments` to a running instance or becomes the one; the exit status when this launch
// ends here (0 after handing over, 1 when it can do neither). Without a private folder there is no
// lock, and a second instance would displace this one on the service: no folder, no start.
std::variant<ClaimedInstance, int> claimInstance(const QStringList &arguments) {
  const QString socketName = platform::InstanceChannel::socketName(
      DevelopmentDependencies::identityFolder(), platform::AutostartLaunchAtLogin::userConfigFolder());
  const auto runtime = platform::RuntimeFolder::locate(socketName.toStdString());
  if (const auto *refusal = std::get_if<platform::RuntimeFolder::Refusal>(&runtime)) {
    FHLog::error([&] { return "instance: no runtime folder (" + refusal->reason + ")"; });
    std::fprintf(stderr, "%s (%s)\n", platform::RuntimeFolder::refusalSentence, refusal->reason.c_str());
    return 1;
  }
  FHLog::info([&] { return "instance: runtime folder " + std::get<std::filesystem::path>(runtime).string(); });
  auto claim = InstanceClaim::claim(std::get<std::filesystem::path>(runtime), socketName, arguments);
  switch (claim.outcome) {
    case InstanceClaim::Outcome::instance: break;
    case InstanceClaim::Outcome::handedOver: return 0;
    case InstanceClaim::Outcome::unreachable:
      std::fprintf(stderr, "%s\n", InstanceClaim::unreachableSentence);
      return 1;
    case InstanceClaim::Outcome::tooLong:
      std::fprintf(stderr, "%s\n", InstanceClaim::tooLongSentence);
      return 1;
    case InstanceClaim::Outcome::failed: return refuse(qPrintable(claim.error));
  }
  return ClaimedInstance{std::move(claim.lock), std::move(claim.server)};
}

// What the window and the tray ask of the model.
ApplicationShell::Actions shellActions(AppModel &model, std::function<void()> quit) {
  ApplicationShell::Actions actions;
  actions.chooseRole = [&model](AppRole role) {
    if (model.settings()) model.settings()->setRole(role);
  };
  actions.resetIdentity = [&model] { model.resetIdentity(); };
  actions.answerConsent = [&model](bool allow, const std::string &promptID) {
    model.answerConsent(allow, QString::fromStdString(promptID));
  };
  actions.openURL = [](const QString &url) { URLCallbackBus::shared().receive(url); };
  actions.quit = std::move(quit);
  return actions;
}

// The widget-tree file of the development switch, and the tray panel over the model: its sign-out
// question opens over the main window, and its Quit ends an open session first, as every other way
// of quitting does. `shell` is set once the shell exists.
ApplicationShell::Options shellOptions(AppModel &model, const QPointer<ApplicationShell> &shell) {
  ApplicationShell::Options options;
  if (auto file = DevelopmentHooks::value(DevelopmentHook::widgetTreeFile))
    options.widgetTreeFile = QString::fromStdString(*file);
  options.makePanel = [&model, &shell](std::function<void()> openMainWindow, std::function<void()>) {
    auto panel = std::unique_ptr<MenuBarContent>(MenuBarContent::forModel(model, std::move(openMainWindow), [&shell] {
      return shell ? static_cast<QWidget *>(shell->mainWindow()) : nullptr;
    }));
    panel->setUpdateItem(CheckForUpdatesMenuItem::forModel(model));
    return std::unique_ptr<TolvaneDesign::TolvaneMenuPanel>(std::move(panel));
  };
  return options;
}

// The host screen carries the account card in its account slot and the update banner.
HostViewSlots hostSlots() {
  HostViewSlots parts;
  parts.accountSection = [](AppModel &shown) -> QWidget * { return AccountSection::forModel(shown); };
  parts.updateBanner = [](AppModel &shown) -> QWidget * { return UpdateReadyBanner::forModel(shown); };
  return parts;
}

// The development input self-test, 1.0 s after launch when its switch is on; it quits the
// application when done.
std::unique_ptr<FarHand::InputSelfTest> scheduleInputSelfTest() {
  if (!DevelopmentHooks::isOn(DevelopmentHook::inputSelfTest)) return nullptr;
  auto selfTest = std::make_unique<FarHand::InputSelfTest>(
      [] { QApplication::quit(); }, [](const std::string &line) { FHLog::info([&] { return line; }); });
  FarHand::InputSelfTest *test = selfTest.get();
  QTimer::singleShot(1000, test, [test] { test->run(); });
  return selfTest;
}

// Later launches' arguments reach the shell; self-update closes the single-instance server around
// a relaunch through `gate`, which must be cleared from the model before it goes.
void serveLaterLaunches(ClaimedInstance &instance, AppModel &model, ApplicationShell &shell,
                        std::optional<InstanceServerGate> &gate) {
  if (!instance.server) return;
  gate.emplace(*instance.server, instance.lock.get());
  model.updates()->instanceGate = &*gate;
  QObject::connect(instance.server.get(), &platform::InstanceServer::argumentsReceived, &shell,
                   &ApplicationShell::handleArguments);
  QObject::connect(instance.server.get(), &platform::InstanceServer::clientRefused, [](const QString &reason) {
    FHLog::error([&] { return "instance: " + reason.toStdString(); });
  });
}

// Everything the application is, on the running QApplication; all of it is gone on return.
int runApplication() {
  // SIGTERM, SIGINT and SIGHUP end the application as its Quit command does: once the model
  // exists, an open session first ends with its bye.
  QPointer<AppModel> quittingModel;
  const auto quitApplication = [&quittingModel] {
    if (quittingModel) quittingModel->endSessionThenQuit([] { QCoreApplication::quit(); });
    else QCoreApplication::quit();
  };
  TerminationSignals terminationSignals(quitApplication);
  nameTheApplication(platform::BundleLocation::running());
  const QStringList arguments = QApplication::arguments().mid(1);

  // One instance: hand the arguments to a running one, or become the one.
  auto claim = claimInstance(arguments);
  if (const int *status = std::get_if<int>(&claim)) return *status;
  ClaimedInstance &instance = std::get<ClaimedInstance>(claim);

  // What interrupted writes of an earlier run left in the identity and settings folders.
  LeftoverSweep::run(DevelopmentDependencies::identityFolder(), AppSettings::standardSettings()->fileName().toStdString());

  // The state object over this machine's parts (the consent notification falls back to the tray
  // item), with what the development switches change (nothing in the released application).
  QPointer<ApplicationShell> shellForTray;
  AppModelDependencies dependencies =
      AppModel::defaultDependencies([&shellForTray](const QString &title, const QString &body) {
        return shellForTray && shellForTray->showTrayMessage(title, body);
      });
  DevelopmentDependencies::apply(dependencies);
  AppModel model(std::move(dependencies));
  quittingModel = &model;

  ApplicationShell shell(std::make_unique<AppModelScreens>(model, hostSlots()), shellActions(model, quitApplication),
                         shellOptions(model, shellForTray));
  shellForTray = &shell;
  ModelBinding binding(model, shell);
  const std::unique_ptr<FarHand::InputSelfTest> selfTest = scheduleInputSelfTest();
  std::optional<InstanceServerGate> instanceGate;
  serveLaterLaunches(instance, model, shell, instanceGate);
  if (!arguments.isEmpty()) shell.handleArguments(arguments);
  const int result = QApplication::exec();
  model.updates()->instanceGate = nullptr;  // the gate goes before the model
  quittingModel = nullptr;
  return result;
}

}  // namespace

int main(int argc, char **argv) {
  // A host serves many sessions: its heap stays bounded (before any thread starts).
  platform::ProcessMemory::atStart();
  // A copy started by a launcher or a browser may inherit output pipes that close before it is
  // done (the launcher exits): a log line must then be dropped, not end the program.
  std::signal(SIGPIPE, SIG_IGN);
  // Qt's own messages on standard error always, with no URL's query or fragment.
  QtMessageOutput::install();
  // --help, --version, unknown options and a missing display are answered before Qt starts.
  if (const auto status = ApplicationCommandLine::answer(argc, argv, printVersion)) return *status;
  // GStreamer's bus watches and GLib sources run inside Qt's loop only on the GLib dispatcher.
  if (qgetenv("QT_NO_GLIB") == "1") return refuse("QT_NO_GLIB=1 is not supported: the GLib event loop is required");
  QApplication application(argc, argv);
  const auto *dispatcher = QAbstractEventDispatcher::instance();
  if (dispatcher == nullptr || !dispatcher->inherits("QEventDispatcherGlib"))
    return refuse("Qt does not run on the GLib event loop here; Tamberlowen needs it");
  const int result = runApplication();
  // What the model and the window posted while they went runs before the application object goes.
  EventLoopDrain::afterTeardown();
  return result;
}
