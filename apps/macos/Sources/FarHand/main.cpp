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
#include <optional>
#include <string_view>
#include <variant>

#include "FarHand/Account/AccountSection.h"
#include "FarHand/Consent/ConsentNotifier.h"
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
#include "FarHand/LaunchAtLogin/AutostartLaunchAtLogin.h"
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
#include "Platform/InstanceChannel.h"
#include "Platform/InstanceServer.h"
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

}  // namespace

int main(int argc, char **argv) {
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
  int result = 0;
  // Everything made after the application object is gone at the end of this block.
  {
    // SIGTERM, SIGINT and SIGHUP end the application as its Quit command does: once the model
    // exists, an open session first ends with its bye.
    QPointer<AppModel> quittingModel;
    const auto quitApplication = [&quittingModel] {
      if (quittingModel)
        quittingModel->endSessionThenQuit([] { QCoreApplication::quit(); });
      else
        QCoreApplication::quit();
    };
    TerminationSignals terminationSignals(quitApplication);

    const platform::BundleLocation bundle = platform::BundleLocation::running();
    // Which copy runs: after a self-update the relaunched program names its new build here.
    FHLog::info([&] {
      return "app: Tamberlowen " + bundle.version() + " (build " + bundle.build() + ") " +
             (bundle.isInstalledBundle() ? "from the installed bundle " + bundle.folder().string()
                                         : std::string("as a development run"));
    });
    QApplication::setApplicationDisplayName(QStringLiteral("Tamberlowen"));
    QApplication::setDesktopFileName(QStringLiteral("com.quend.tamberlowen"));
    QApplication::setApplicationVersion(QString::fromStdString(bundle.build()));
    const QStringList arguments = QApplication::arguments().mid(1);

    // One instance: hand the arguments to a running one, or become the one.
    // The lock outlives the socket: no later launch becomes the instance while this one still answers.
    std::unique_ptr<platform::InstanceLock> instanceLock;
    std::unique_ptr<platform::InstanceServer> server;
    // Without a private folder there is no lock, and a second instance would displace this one on
    // the service: no folder, no start.
    const auto runtime = platform::RuntimeFolder::locate();
    if (const auto *refusal = std::get_if<platform::RuntimeFolder::Refusal>(&runtime)) {
      FHLog::error([&] { return "instance: no runtime folder (" + refusal->reason + ")"; });
      std::fprintf(stderr, "%s (%s)\n", platform::RuntimeFolder::refusalSentence, refusal->reason.c_str());
      return 1;
    }
    {
      FHLog::info([&] { return "instance: runtime folder " + std::get<std::filesystem::path>(runtime).string(); });
      auto claim =
          InstanceClaim::claim(std::get<std::filesystem::path>(runtime),
                               platform::InstanceChannel::socketName(DevelopmentDependencies::identityFolder(),
                                                                     AutostartLaunchAtLogin::userConfigFolder()),
                               arguments);
      switch (claim.outcome) {
        case InstanceClaim::Outcome::instance:
          break;
        case InstanceClaim::Outcome::handedOver:
          return 0;
        case InstanceClaim::Outcome::unreachable:
          std::fprintf(stderr, "%s\n", InstanceClaim::unreachableSentence);
          return 1;
        case InstanceClaim::Outcome::tooLong:
          std::fprintf(stderr, "%s\n", InstanceClaim::tooLongSentence);
          return 1;
        case InstanceClaim::Outcome::failed:
          return refuse(qPrintable(claim.error));
      }
      server = std::move(claim.server);
      instanceLock = std::move(claim.lock);
    }

    // What interrupted writes of an earlier run left in the identity and settings folders.
    LeftoverSweep::run(DevelopmentDependencies::identityFolder(),
                       AppSettings::standardSettings()->fileName().toStdString());

    // The state object, with the desktop's launch at login and notification, and what the
    // development switches change (nothing in the released application).
    QPointer<ApplicationShell> shellForTray;
    AppModelDependencies dependencies = AppModel::defaultDependencies();
    dependencies.makeLaunchAtLogin = [] { return std::make_unique<AutostartLaunchAtLogin>(); };
    dependencies.makeConsentNotifier = [&shellForTray] {
      ConsentNotifier::Seams seams;
      seams.trayMessage = [&shellForTray](const QString &title, const QString &body) {
        return shellForTray && shellForTray->showTrayMessage(title, body);
      };
      return std::make_unique<ConsentNotifier>(seams);
    };
    DevelopmentDependencies::apply(dependencies);
    AppModel model(std::move(dependencies));
    quittingModel = &model;

    ApplicationShell::Actions actions;
    actions.chooseRole = [&model](AppRole role) {
      if (model.settings()) model.settings()->setRole(role);
    };
    actions.resetIdentity = [&model] { model.resetIdentity(); };
    actions.answerConsent = [&model](bool allow, const std::string &promptID) {
      model.answerConsent(allow, QString::fromStdString(promptID));
    };
    actions.openURL = [](const QString &url) { URLCallbackBus::shared().receive(url); };
    actions.quit = quitApplication;
    ApplicationShell::Options options;
    if (auto file = DevelopmentHooks::value(DevelopmentHook::widgetTreeFile))
      options.widgetTreeFile = QString::fromStdString(*file);
    // The tray panel reads the model; its sign-out question opens over the main window, and its Quit
    // ends an open session first, as every other way of quitting does.
    options.makePanel = [&model, &shellForTray](std::function<void()> openMainWindow, std::function<void()>) {
      auto panel =
          std::unique_ptr<MenuBarContent>(MenuBarContent::forModel(model, std::move(openMainWindow), [&shellForTray] {
            return shellForTray ? static_cast<QWidget *>(shellForTray->mainWindow()) : nullptr;
          }));
      panel->setUpdateItem(CheckForUpdatesMenuItem::forModel(model));
      return std::unique_ptr<TolvaneDesign::TolvaneMenuPanel>(std::move(panel));
    };
    // The host screen carries the account card in its account slot.
    HostViewSlots hostSlots;
    hostSlots.accountSection = [](AppModel &shown) -> QWidget * { return AccountSection::forModel(shown); };
    hostSlots.updateBanner = [](AppModel &shown) -> QWidget * { return UpdateReadyBanner::forModel(shown); };
    ApplicationShell shell(std::make_unique<AppModelScreens>(model, hostSlots), actions, options);
    shellForTray = &shell;
    ModelBinding binding(model, shell);
    // The development input self-test, 1.0 s after launch; it quits the application when done.
    std::unique_ptr<FarHand::InputSelfTest> selfTest;
    if (DevelopmentHooks::isOn(DevelopmentHook::inputSelfTest)) {
      selfTest = std::make_unique<FarHand::InputSelfTest>(
          [] { QApplication::quit(); }, [](const std::string &line) { FHLog::info([&] { return line; }); });
      QTimer::singleShot(1000, selfTest.get(), [&selfTest] { selfTest->run(); });
    }
    // Self-update: the single-instance server is closed around a relaunch.
    std::optional<InstanceServerGate> instanceGate;
    if (server) {
      instanceGate.emplace(*server, instanceLock.get());
      model.updates()->instanceGate = &*instanceGate;
    }
    if (server) {
      QObject::connect(server.get(), &platform::InstanceServer::argumentsReceived, &shell,
                       &ApplicationShell::handleArguments);
      QObject::connect(server.get(), &platform::InstanceServer::clientRefused, [](const QString &reason) {
        FHLog::error([&] { return "instance: " + reason.toStdString(); });
      });
    }
    if (!arguments.isEmpty()) shell.handleArguments(arguments);
    result = QApplication::exec();
    model.updates()->instanceGate = nullptr;  // the gate goes before the model
    quittingModel = nullptr;
  }
  // What the model and the window posted while they went runs before the application object goes.
  farhand::EventLoopDrain::afterTeardown();
  return result;
}
