// fh-cursor: watches the system cursor of $DISPLAY as a host session does and prints
// "shape NAME" (the wire name) each time the observed shape changes. Polls as a capture would, once
// every 50 ms; the first poll always reports.
//
//   fh-cursor [--seconds N]
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "../ToolCommandLine.h"
#include "FarHandCore/Input/SystemCursorObserver.h"
#include "Platform/X11/X11SystemCursorSource.h"

int main(int argc, char **argv) {
  if (const auto done = ToolCommandLine::answerHelp(argc, argv, "usage: fh-cursor [--seconds N]")) return *done;
  if (const auto refused = ToolCommandLine::refuseUnknownOption(argc, argv, "fh-cursor", {{"--seconds", true}}))
    return *refused;
  if (const auto refused = ToolCommandLine::refuseWithoutDisplay("fh-cursor")) return *refused;
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addHelpOption();
  const QCommandLineOption seconds("seconds", "Quit after N seconds (default 10).", "N", "10");
  parser.addOption(seconds);
  parser.process(app);

  bool valid = false;
  const double duration = parser.value(seconds).toDouble(&valid);
  if (!valid || duration <= 0 || duration > 86'400) {
    std::fprintf(stderr, "fh-cursor: --seconds wants a number of seconds above 0\n");
    return 2;
  }

  farhand::SystemCursorObserver observer(std::make_unique<farhand::platform::X11SystemCursorSource>());
  observer.setOnChange([](farhand::CursorShape shape) {
    const std::string_view name = farhand::wireName(shape);
    std::fprintf(stdout, "shape %.*s\n", static_cast<int>(name.size()), name.data());
    std::fflush(stdout);
  });
  observer.poll(true, farhand::SystemCursorObserver::Clock::now());
  QTimer frames;
  QObject::connect(&frames, &QTimer::timeout,
                   [&observer] { observer.poll(false, farhand::SystemCursorObserver::Clock::now()); });
  frames.start(farhand::SystemCursorObserver::minimumPollInterval);
  QTimer::singleShot(static_cast<int>(duration * 1000), &app, &QCoreApplication::quit);
  return app.exec();
}
