// A full-screen window for the Wayland tests: shows one colour and reports on standard output,
// one JSON object per line, what reaches it: {"shown": W, "height": H} once mapped, then
// {"event": "press"|"release", "button": Qt button bits, "x", "y"}, {"event": "wheel", "dx",
// "dy"} (angle deltas, 120 per step), {"event": "key", "press": bool, "scancode": the key's xkb
// code (evdev + 8), "modifiers": Qt modifier bits} and {"event": "motion", "x", "y"}.
// {"active": true} when it becomes the active window. Standard input: "colour #rrggbb" repaints (answered {"painted": "#rrggbb"}), "quit" ends it.
//
// Usage: wayland_probe_window #rrggbb (run with QT_QPA_PLATFORM=wayland)
#include <unistd.h>

#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QSocketNotifier>
#include <QWheelEvent>
#include <cstdio>
#include <string>

namespace {

void say(const QString &line) {
  std::fputs(line.toUtf8().constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class ProbeWindow : public QRasterWindow {
 public:
  explicit ProbeWindow(QColor colour) : colour_(colour) {}

  void setColour(QColor colour) {
    colour_ = colour;
    pendingPaintReport_ = true;
    update();
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.fillRect(QRect(QPoint(0, 0), size()), colour_);
    if (!shown_) {
      shown_ = true;
      say(QStringLiteral("{\"shown\": %1, \"height\": %2}").arg(width()).arg(height()));
    }
    if (pendingPaintReport_) {
      pendingPaintReport_ = false;
      say(QStringLiteral("{\"painted\": \"%1\"}").arg(colour_.name()));
    }
  }
  void focusInEvent(QFocusEvent *) override { say(QStringLiteral("{\"active\": true}")); }
  void mousePressEvent(QMouseEvent *event) override { button(event, "press"); }
  void mouseReleaseEvent(QMouseEvent *event) override { button(event, "release"); }
  void mouseMoveEvent(QMouseEvent *event) override {
    say(QStringLiteral("{\"event\": \"motion\", \"x\": %1, \"y\": %2}")
            .arg(event->position().x())
            .arg(event->position().y()));
  }
  void wheelEvent(QWheelEvent *event) override {
    say(QStringLiteral("{\"event\": \"wheel\", \"dx\": %1, \"dy\": %2}")
            .arg(event->angleDelta().x())
            .arg(event->angleDelta().y()));
  }
  void keyPressEvent(QKeyEvent *event) override { key(event, true); }
  void keyReleaseEvent(QKeyEvent *event) override { key(event, false); }

 private:
  void button(QMouseEvent *event, const char *kind) {
    say(QStringLiteral("{\"event\": \"%1\", \"button\": %2, \"x\": %3, \"y\": %4}")
            .arg(QLatin1String(kind))
            .arg(static_cast<int>(event->button()))
            .arg(event->position().x())
            .arg(event->position().y()));
  }
  void key(QKeyEvent *event, bool press) {
    // Qt reports the modifiers as they are after the key; the key's own modifier bit is left out,
    // so that a modifier key reads the same pressed and released.
    say(QStringLiteral("{\"event\": \"key\", \"press\": %1, \"scancode\": %2, \"modifiers\": %3, \"repeat\": %4}")
            .arg(press ? QStringLiteral("true") : QStringLiteral("false"))
            .arg(event->nativeScanCode())
            .arg(static_cast<int>(event->modifiers()))
            .arg(event->isAutoRepeat() ? QStringLiteral("true") : QStringLiteral("false")));
  }

  QColor colour_;
  bool shown_ = false;
  bool pendingPaintReport_ = false;
};

}  // namespace

int main(int argc, char **argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2 || !QColor::isValidColorName(QString::fromLocal8Bit(argv[1]))) {
    std::fputs("usage: wayland_probe_window #rrggbb\n", stderr);
    return 2;
  }
  ProbeWindow window{QColor(QString::fromLocal8Bit(argv[1]))};
  window.showFullScreen();

  std::string pending;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[256];
    const auto count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count <= 0) {
      app.quit();
      return;
    }
    pending.append(buffer, static_cast<std::size_t>(count));
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      const QString line = QString::fromStdString(pending.substr(0, end)).trimmed();
      pending.erase(0, end + 1);
      if (line == QStringLiteral("quit")) app.quit();
      if (line.startsWith(QStringLiteral("colour "))) window.setColour(QColor(line.mid(7)));
    }
  });
  return app.exec();
}
