// fh-controller --api http://127.0.0.1:N [--pin-loopback] [--size WxH]
//
// The controller's window on $DISPLAY: the connect screen, then the remote session stage (video,
// toolbar, gesture palette, keyboard capture), over one session coordinator with a temporary
// identity folder that is removed at exit. It stands for the application's controller side where
// a test or scripts/run.sh needs a real window driven by xdotool.
//
// Standard output, one line each: "window ID" (the X window, decimal) once shown, "ready", then
// progress: "signaling ready", "phase SUMMARY", "connecting DEVICEID", "refused SENTENCE",
// "session view shown", "video WxH", "keyboard capture on|off", "application active|inactive",
// "session view closed".
// Commands on standard input: "dump" (the widget tree, "widget NAME CLASS X Y W H ENABLED TEXT"
// lines in screen pixels, then "end dump"), "fill ID CODE" (types both into the connect screen's
// fields; the code is never printed), "press-connect" (clicks Connect when it is enabled), "quit". End of input quits too.
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "../ToolCommandLine.h"
#include "ControllerWindow.h"
#include "FarHand/Controller/ControllerView.h"
#include "FarHandCore/Config/BackendURLPolicy.h"
#include "FarHandCore/Config/FHConfig.h"
#include "FarHandCore/Identity/IdentityFileStore.h"
#include "FarHandCore/Identity/IdentityStore.h"
#include "FarHandCore/Identity/InMemoryDeviceKeyStore.h"
#include "FarHandCore/Input/ClipboardMonitor.h"
#include "FarHandCore/Input/KeyboardCaptureTap.h"
#include "FarHandCore/Signaling/ConnectionPeerSessionFactory.h"
#include "FarHandCore/Signaling/SessionCoordinator.h"
#include "Platform/PlatformAssembly.h"
#include "Platform/X11/X11KeyboardGrab.h"
#include "TolvaneDesign/Components/TolvaneButton.h"
#include "TolvaneDesign/Components/TolvaneTextField.h"

namespace {

void printLine(const std::string &line) {
  std::cout << line << std::endl;
}

constexpr const char *usageText = "usage: fh-controller --api URL [--pin-loopback] [--size WxH]\n";

[[noreturn]] void usage() {
  std::cerr << usageText << std::flush;
  std::exit(2);
}

struct Options {
  std::optional<WrittenURL> api;  // always set once parsed
  bool pinLoopback = false;
  int width = 1024;
  int height = 700;
};

// The command line after the known options were checked; a usage error ends the program (2).
Options parse(int argc, char **argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--pin-loopback") {
      options.pinLoopback = true;
    } else if (flag == "--api" && i + 1 < argc) {
      auto checked = BackendURLPolicy::validate(QString::fromLocal8Bit(argv[++i]));
      if (!std::holds_alternative<WrittenURL>(checked)) usage();
      options.api = std::get<WrittenURL>(checked);
    } else if (flag == "--size" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%dx%d", &options.width, &options.height) != 2) usage();
    } else {
      usage();
    }
  }
  if (!options.api) usage();
  return options;
}

// A throwaway identity in `folder`; none, said on standard error, when it cannot be made.
std::unique_ptr<IdentityStore> openIdentity(const QTemporaryDir &folder, InMemoryDeviceKeyStore &deviceKeys) {
  try {
    return std::make_unique<IdentityStore>(IdentityFileStore(folder.path().toStdString()), deviceKeys, std::nullopt,
                                           true);
  } catch (const std::exception &error) {
    std::cerr << "fh-controller: " << error.what() << std::endl;
    return nullptr;
  }
}

// One command of standard input (the file's header lists them).
void handleCommand(const std::string &line, FarHand::ControllerWindow &window, QApplication &app) {
  std::istringstream words(line);
  std::string command;
  words >> command;
  if (command == "dump") {
    for (const QString &entry : window.dump())
      printLine(entry.toStdString());
    printLine("end dump");
  } else if (command == "fill") {
    std::string id, code;
    words >> id >> code;
    window.controllerView()->deviceIDField()->setText(QString::fromStdString(id));
    window.controllerView()->accessCodeField()->setText(QString::fromStdString(code));
    printLine("filled");
  } else if (command == "press-connect") {
    // As a click on Connect: nothing happens while it is disabled.
    auto *button = window.controllerView()->connectButton();
    if (button->isEnabled()) button->click();
    printLine(button->isEnabled() ? "pressed" : "connect disabled");
  } else if (command == "quit") {
    app.quit();
  }
}

// Reads standard input line by line as it arrives; the end of input quits.
void readCommands(QSocketNotifier &input, std::string &pending, FarHand::ControllerWindow &window, QApplication &app) {
  QObject::connect(&input, &QSocketNotifier::activated, [&input, &pending, &window, &app] {
    char buffer[4096];
    const auto count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count <= 0) {
      input.setEnabled(false);
      app.quit();
      return;
    }
    pending.append(buffer, static_cast<std::size_t>(count));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      handleCommand(line, window, app);
    }
  });
}

}  // namespace

int main(int argc, char **argv) {
  if (const auto done = ToolCommandLine::answerHelp(argc, argv, usageText)) return *done;
  if (const auto refused = ToolCommandLine::refuseUnknownOption(
          argc, argv, "fh-controller", {{"--api", true}, {"--pin-loopback"}, {"--size", true}}))
    return *refused;
  // The window is an X window (its keyboard grab is X's): without an X display there is nothing to do.
  if (const auto refused = ToolCommandLine::refuseWithoutDisplay("fh-controller")) return *refused;
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  const Options options = parse(argc, argv);

  QTemporaryDir temporary(QDir::tempPath() + QStringLiteral("/fh-controller-XXXXXX"));
  if (!temporary.isValid()) {
    std::cerr << "fh-controller: could not make a temporary identity folder" << std::endl;
    return 1;
  }
  InMemoryDeviceKeyStore deviceKeys;
  const std::unique_ptr<IdentityStore> identity = openIdentity(temporary, deviceKeys);
  if (!identity) return 1;
  const farhand::platform::PlatformAssembly assembly;
  farhand::CoordinatorSeams seams;
  seams.pasteboard = &assembly.pasteboard();
  seams.clipboardSecrets = &assembly.clipboardSecrets();
  seams.peerSessions = std::make_unique<farhand::ConnectionPeerSessionFactory>(
      assembly.peerConnections(), farhand::PeerSessionOptions{.pinLoopbackForTests = options.pinLoopback});
  FHConfig config(*options.api, FHConfig::localDeviceLabel());
  farhand::SessionCoordinator coordinator(*identity, TolvaneCore::SessionRole::Controller, config,
                                          farhand::CaptureSourceKind::synthetic, std::move(seams));

  FarHand::ControllerWindow window(coordinator, printLine);
  window.resize(options.width, options.height);
  window.move(0, 0);
  window.show();
  window.activateWindow();
  farhand::KeyboardCaptureTap tap(std::make_unique<farhand::platform::X11KeyboardGrab>(window.winId()));
  window.attachKeyboardTap(tap);
  printLine("window " + std::to_string(window.winId()));
  coordinator.start();
  printLine("ready");

  std::string pending;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  readCommands(input, pending, window, app);
  const int status = app.exec();
  coordinator.stop();
  return status;
}
