// fh-keycap: shows a window with a text field and, with --capture, captures the keyboard of
// $DISPLAY for it, printing one line per decision:
//   forward down 0 mods=0 | forward up 0 mods=0 | swallow | escapeHatch
// The escape hatch (Control + Alt + Super + K) ends capture; keys typed afterwards reach the text
// field, printed as "text <contents>". "ready" is printed once the window is up (and capturing).
//
//   fh-keycap [--capture] [--seconds N]
#include <QApplication>
#include <QCommandLineParser>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <variant>

#include "../ToolCommandLine.h"
#include "FarHandCore/Input/KeyboardCaptureTap.h"
#include "Platform/X11/X11KeyboardGrab.h"

using farhand::KeyboardCaptureTap;

namespace {

void printLine(const QString &line) {
  std::fprintf(stdout, "%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

QString describe(const KeyboardCaptureTap::Decision &decision) {
  if (const auto *forward = std::get_if<KeyboardCaptureTap::Forward>(&decision)) {
    return QStringLiteral("forward %1 %2 mods=%3")
        .arg(forward->down ? "down" : "up")
        .arg(forward->keycode)
        .arg(forward->modifiers.rawValue);
  }
  if (std::holds_alternative<KeyboardCaptureTap::Swallow>(decision)) return QStringLiteral("swallow");
  if (std::holds_alternative<KeyboardCaptureTap::EscapeHatch>(decision)) return QStringLiteral("escapeHatch");
  return QStringLiteral("passThrough");
}

}  // namespace

int main(int argc, char **argv) {
  if (const auto done = ToolCommandLine::answerHelp(argc, argv, "usage: fh-keycap [--capture] [--seconds N]"))
    return *done;
  if (const auto refused =
          ToolCommandLine::refuseUnknownOption(argc, argv, "fh-keycap", {{"--capture"}, {"--seconds", true}}))
    return *refused;
  if (const auto refused = ToolCommandLine::refuseWithoutDisplay("fh-keycap")) return *refused;
  QApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addHelpOption();
  const QCommandLineOption capture("capture", "Capture the keyboard.");
  const QCommandLineOption seconds("seconds", "Quit after N seconds (default 10).", "N", "10");
  parser.addOption(capture);
  parser.addOption(seconds);
  parser.process(app);

  QWidget window;
  window.setWindowTitle(QStringLiteral("fh-keycap"));
  auto *field = new QLineEdit(&window);
  auto *layout = new QVBoxLayout(&window);
  layout->addWidget(field);
  window.resize(320, 80);
  QObject::connect(field, &QLineEdit::textChanged, [](const QString &text) { printLine("text " + text); });
  window.show();
  window.activateWindow();
  field->setFocus();

  KeyboardCaptureTap tap(std::make_unique<farhand::platform::X11KeyboardGrab>(window.winId()));
  tap.onDecision = [](const KeyboardCaptureTap::Decision &decision) {
    if (!std::holds_alternative<KeyboardCaptureTap::PassThrough>(decision)) printLine(describe(decision));
  };
  tap.onEscapeHatch = [&tap] { tap.setCapturing(false); };
  tap.onProblem = [](const std::string &sentence) { std::fprintf(stderr, "%s\n", sentence.c_str()); };

  // Grabbing needs a viewable window: start once the window is mapped and the loop has run.
  QTimer::singleShot(300, [&] {
    if (parser.isSet(capture)) {
      if (!tap.install()) {
        QApplication::exit(1);
        return;
      }
      tap.setCapturing(true);
    }
    printLine(QStringLiteral("ready"));
  });
  QTimer::singleShot(static_cast<int>(parser.value(seconds).toDouble() * 1000), &app, &QApplication::quit);
  return app.exec();
}
