// fh-clip: runs clipboard sync's monitor and engine on the CLIPBOARD selection of $DISPLAY and prints
// one line per local change, never its text:
//   send N bytes | not sent: private | not sent: access code | not sent: too large |
//   not sent: echo | not sent: empty | not sent: no text
// "ready" is printed once the monitor runs. CODE is registered as an access code that must never
// leave; it is not printed.
//
//   fh-clip [--seconds N] [--code CODE]
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>

#include "../ToolCommandLine.h"
#include "FarHandCore/Input/ClipboardMonitor.h"
#include "Platform/QtClipboardPasteboard.h"

using farhand::ClipboardSyncEngine;

namespace {

void printLine(const std::string &line) {
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

std::string describe(ClipboardSyncEngine::LocalVerdict verdict, std::size_t bytes) {
  switch (verdict) {
    case ClipboardSyncEngine::LocalVerdict::sent:
      return "send " + std::to_string(bytes) + " bytes";
    case ClipboardSyncEngine::LocalVerdict::markedPrivate:
      return "not sent: private";
    case ClipboardSyncEngine::LocalVerdict::holdsAccessCode:
      return "not sent: access code";
    case ClipboardSyncEngine::LocalVerdict::tooLarge:
      return "not sent: too large";
    case ClipboardSyncEngine::LocalVerdict::echo:
      return "not sent: echo";
    case ClipboardSyncEngine::LocalVerdict::empty:
      return "not sent: empty";
    case ClipboardSyncEngine::LocalVerdict::noText:
      return "not sent: no text";
  }
  return "not sent";
}

}  // namespace

int main(int argc, char **argv) {
  if (const auto done = ToolCommandLine::answerHelp(argc, argv, "usage: fh-clip [--seconds N] [--code CODE]"))
    return *done;
  if (const auto refused =
          ToolCommandLine::refuseUnknownOption(argc, argv, "fh-clip", {{"--seconds", true}, {"--code", true}}))
    return *refused;
  if (const auto refused = ToolCommandLine::refuseWithoutDisplay("fh-clip")) return *refused;
  QGuiApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addHelpOption();
  const QCommandLineOption seconds("seconds", "Quit after N seconds (default 10).", "N", "10");
  const QCommandLineOption code("code", "An access code that must never be sent.", "CODE");
  parser.addOption(seconds);
  parser.addOption(code);
  parser.process(app);

  bool valid = false;
  const double duration = parser.value(seconds).toDouble(&valid);
  if (!valid || duration <= 0 || duration > 86'400) {
    std::fprintf(stderr, "fh-clip: --seconds wants a number of seconds above 0\n");
    return 2;
  }
  farhand::ClipboardSecrets &secrets = farhand::ClipboardSecrets::shared();
  if (parser.isSet(code)) secrets.replace({parser.value(code).toStdString()});

  ClipboardSyncEngine engine("fh-clip", secrets);
  farhand::ClipboardMonitor monitor(engine, farhand::platform::QtClipboardPasteboard::general(),
                                    farhand::ClipboardMonitor::defaultInterval);
  monitor.setOnLocalChange(
      [](ClipboardSyncEngine::LocalVerdict verdict, std::size_t bytes) { printLine(describe(verdict, bytes)); });
  monitor.start();
  printLine("ready");
  QTimer::singleShot(static_cast<int>(duration * 1000), &app, &QGuiApplication::quit);
  return app.exec();
}
