// The application's entry: one QApplication on the GLib event loop, one instance per user session
// and identity (a later launch hands its arguments over and exits 0), then the main window, the
// tray item and the application's state.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QUrl>
#include <cstdio>
#include <variant>

#include "FarHand/Entry/ApplicationShell.h"
#include "FarHand/Root/ScreenFactory.h"
#include "FarHandCore/Config/DevelopmentHooks.h"
#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Identity/IdentityFileStore.h"
#include "FarHand/LaunchAtLogin/LaunchAtLogin.h"
#include "Platform/BundleLocation.h"
#include "Platform/InstanceChannel.h"
#include "Platform/InstanceServer.h"
#include "Platform/RuntimeFolder.h"

namespace {

using namespace farhand;

// The identity folder this process would open: the development one when set, else the default.
std::filesystem::path identityFolder() {
  if (auto folder = DevelopmentHooks::value(DevelopmentHook::identityDirectory)) return *folder;
  return IdentityFileStore::systemDefaultDirectory();
}

int refuse(const char *message) {
  std::fprintf(stderr, "tamberlowen: %s\n", message);
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  // GStreamer's bus watches and GLib sources run inside Qt's loop only on the GLib dispatcher.
  if (qgetenv("QT_NO_GLIB") == "1") return refuse("QT_NO_GLIB=1 is not supported: the GLib event loop is required");
  QApplication application(argc, argv);
  const auto *dispatcher = QAbstractEventDispatcher::instance();
  if (dispatcher == nullptr || !dispatcher->inherits("QEventDispatcherGlib"))
    return refuse("Qt does not run on the GLib event loop here; Tamberlowen needs it");

  const platform::BundleLocation bundle = platform::BundleLocation::running();
  QApplication::setApplicationDisplayName(QStringLiteral("Tamberlowen"));
  QApplication::setDesktopFileName(QStringLiteral("com.quend.tamberlowen"));
  QApplication::setApplicationVersion(QString::fromStdString(bundle.build()));
  const QStringList arguments = QApplication::arguments().mid(1);

  // One instance: hand the arguments to a running one, or become the one.
  std::unique_ptr<platform::InstanceServer> server;
  const auto runtime = platform::RuntimeFolder::locate();
  if (const auto *refusal = std::get_if<platform::RuntimeFolder::Refusal>(&runtime)) {
    FHLog::error([&] { return "instance: runtime folder refused (" + refusal->reason + "); running without one"; });
    std::fprintf(stderr, "tamberlowen: runtime folder refused: %s\n", refusal->reason.c_str());
  } else {
    const auto folder = std::get<std::filesystem::path>(runtime);
    const QString path = QString::fromStdString(
        (folder / platform::InstanceChannel::socketName(identityFolder(), LaunchAtLogin::userConfigFolder()).toStdString())
            .string());
    if (platform::InstanceChannel::send(path, arguments) == platform::InstanceChannel::SendResult::delivered) return 0;
    server = std::make_unique<platform::InstanceServer>(platform::InstanceServer::Options{.socketPath = path});
    switch (server->listen()) {
      case platform::InstanceServer::ListenResult::listening: break;
      case platform::InstanceServer::ListenResult::anotherInstanceRuns:
        if (platform::InstanceChannel::send(path, arguments) == platform::InstanceChannel::SendResult::delivered)
          return 0;
        return refuse("another instance runs but did not take the arguments");
      case platform::InstanceServer::ListenResult::failed:
        std::fprintf(stderr, "tamberlowen: %s\n", qPrintable(server->errorString()));
        return 1;
    }
  }

  ApplicationShell::Actions actions;
  actions.openURL = [](const QUrl &url) {
    FHLog::info([&] {
      const QString scheme = url.scheme().isEmpty() ? QStringLiteral("?") : url.scheme();
      const QString host = url.host().isEmpty() ? QStringLiteral("?") : url.host();
      return "url: opened " + scheme.toStdString() + "://" + host.toStdString();
    });
  };
  ApplicationShell::Options options;
  if (auto file = DevelopmentHooks::value(DevelopmentHook::widgetTreeFile)) options.widgetTreeFile = QString::fromStdString(*file);
  ApplicationShell shell(std::make_unique<PlaceholderScreens>(), actions, options);
  if (server) {
    QObject::connect(server.get(), &platform::InstanceServer::argumentsReceived, &shell,
                     &ApplicationShell::handleArguments);
    QObject::connect(server.get(), &platform::InstanceServer::clientRefused, [](const QString &reason) {
      FHLog::error([&] { return "instance: " + reason.toStdString(); });
    });
  }
  if (!arguments.isEmpty()) shell.handleArguments(arguments);
  return QApplication::exec();
}
