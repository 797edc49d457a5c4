// fh-testpicture: the test picture of the pixel tests and of scripts/run.sh, and its checker.
//
//   fh-testpicture show [--report]
//     Covers the screen of $DISPLAY with the test picture (TestPictureLayout.h): colour blocks and a
//     moving bar. Prints "ready WIDTHxHEIGHT" once shown. With --report it also prints what reaches
//     the window: "press BUTTON X Y" / "release BUTTON X Y" (screen pixels) and, for each key press,
//     "key KEYSYM" and "typed TEXT-SO-FAR" when the key gave text. Runs until killed.
//
//   fh-testpicture grab-key
//     Grabs Super+G passively on the root window of $DISPLAY, as a desktop shortcut would; prints
//     "grabbed" once in place and "fired" each time the combination reaches the grab.
//
//   fh-testpicture check IMAGE X Y W H --fit SOURCE-W SOURCE-H [--exclude X,Y,W,H]... [--tolerance N]
//     Looks for the picture (SOURCE-W × SOURCE-H pixels, shown aspect-fit in the rectangle X Y W H of
//     IMAGE) and compares the centre of each colour block with its colour, channel by channel
//     (default tolerance 48). A block whose sampled square touches an excluded rectangle is skipped.
//     Prints one line per block and "match N/M"; exit status 0 when at least four blocks were
//     compared and all of them matched, 1 otherwise, 2 for a usage error.
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../ToolCommandLine.h"
#include "TestPictureLayout.h"

// After Qt: Xlib defines names (Status, Bool) that Qt headers use.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

class PictureWindow : public QWidget {
 public:
  explicit PictureWindow(bool report) : report_(report) {
    setObjectName("testPicture");
    setAccessibleName("Test picture");
    setWindowTitle("Test picture");
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    timer_.setInterval(33);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      const QSize size = this->size();
      const QRect before = testpicture::barRect(size, frame_);
      ++frame_;
      update(before.united(testpicture::barRect(size, frame_)));
    });
    timer_.start();
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    const QSize size = this->size();
    for (int index = 0; index < testpicture::columns * testpicture::rows; ++index)
      painter.fillRect(testpicture::blockRect(size, index), testpicture::blockColours[index]);
    painter.fillRect(testpicture::bandRect(size), testpicture::bandColour);
    painter.fillRect(testpicture::barRect(size, frame_), testpicture::barColour);
  }
  void showEvent(QShowEvent *) override {
    activateWindow();
    setFocus();
  }
  void mousePressEvent(QMouseEvent *event) override { reportButton("press", event); }
  void mouseReleaseEvent(QMouseEvent *event) override { reportButton("release", event); }
  void keyPressEvent(QKeyEvent *event) override {
    if (!report_) return;
    std::printf("key %d\n", event->key());
    const QString text = event->text();
    if (!text.isEmpty() && text.at(0).isPrint()) {
      typed_ += text;
      std::printf("typed %s\n", typed_.toUtf8().constData());
    }
    std::fflush(stdout);
  }

 private:
  void reportButton(const char *what, QMouseEvent *event) {
    if (!report_) return;
    const QPoint global = event->globalPosition().toPoint();
    const int button = event->button() == Qt::LeftButton ? 1 : event->button() == Qt::MiddleButton ? 2 : 3;
    std::printf("%s %d %d %d\n", what, button, global.x(), global.y());
    std::fflush(stdout);
  }

  bool report_;
  long long frame_ = 0;
  QTimer timer_;
  QString typed_;
};

int show(int argc, char **argv, bool report) {
  QApplication app(argc, argv);
  PictureWindow window(report);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  window.setGeometry(screen);
  window.show();
  std::printf("ready %dx%d\n", screen.width(), screen.height());
  std::fflush(stdout);
  return app.exec();
}

bool parseRect(const std::string &text, QRectF &out) {
  int x = 0, y = 0, w = 0, h = 0;
  if (std::sscanf(text.c_str(), "%d,%d,%d,%d", &x, &y, &w, &h) != 4 || w < 0 || h < 0) return false;
  out = QRectF(x, y, w, h);
  return true;
}

int check(const std::vector<std::string> &args) {
  if (args.size() < 5) return 2;
  const QImage image = QImage(QString::fromStdString(args[0])).convertToFormat(QImage::Format_RGB32);
  if (image.isNull()) {
    std::fprintf(stderr, "fh-testpicture: cannot read %s\n", args[0].c_str());
    return 2;
  }
  const QRectF view(std::atof(args[1].c_str()), std::atof(args[2].c_str()), std::atof(args[3].c_str()),
                    std::atof(args[4].c_str()));
  QSizeF source;
  std::vector<QRectF> excluded;
  int tolerance = 48;
  for (size_t i = 5; i < args.size(); ++i) {
    if (args[i] == "--fit" && i + 2 < args.size()) {
      source = QSizeF(std::atof(args[i + 1].c_str()), std::atof(args[i + 2].c_str()));
      i += 2;
    } else if (args[i] == "--exclude" && i + 1 < args.size()) {
      QRectF rect;
      if (!parseRect(args[++i], rect)) return 2;
      excluded.push_back(rect);
    } else if (args[i] == "--tolerance" && i + 1 < args.size()) {
      tolerance = std::atoi(args[++i].c_str());
    } else {
      return 2;
    }
  }
  if (source.isEmpty()) return 2;
  const QRectF picture = testpicture::aspectFit(source, view);
  const double scale = picture.width() / source.width();
  int compared = 0, matched = 0;
  for (int index = 0; index < testpicture::columns * testpicture::rows; ++index) {
    const QRectF block = testpicture::blockRect(source.toSize(), index);
    const QPointF centre(picture.x() + block.center().x() * scale, picture.y() + block.center().y() * scale);
    // A square of a quarter of the block's smaller side around its centre: averaged, and the area
    // that must stay clear of the excluded rectangles.
    const double half = std::min(block.width(), block.height()) * scale / 8;
    const QRectF square(centre.x() - half, centre.y() - half, 2 * half, 2 * half);
    bool skip = false;
    for (const QRectF &rect : excluded) skip = skip || rect.intersects(square);
    const QColor want = testpicture::blockColours[index];
    if (skip) {
      std::printf("block %d skipped\n", index);
      continue;
    }
    long sum[3] = {0, 0, 0};
    int count = 0;
    for (int y = int(square.top()); y <= int(square.bottom()); ++y)
      for (int x = int(square.left()); x <= int(square.right()); ++x) {
        if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) continue;
        const QRgb pixel = image.pixel(x, y);
        sum[0] += qRed(pixel), sum[1] += qGreen(pixel), sum[2] += qBlue(pixel), ++count;
      }
    if (count == 0) {
      std::printf("block %d outside the image\n", index);
      ++compared;
      continue;
    }
    const int got[3] = {int(sum[0] / count), int(sum[1] / count), int(sum[2] / count)};
    const bool ok = std::abs(got[0] - want.red()) <= tolerance && std::abs(got[1] - want.green()) <= tolerance &&
                    std::abs(got[2] - want.blue()) <= tolerance;
    ++compared;
    matched += ok ? 1 : 0;
    std::printf("block %d at %.0f,%.0f want %d,%d,%d got %d,%d,%d %s\n", index, centre.x(), centre.y(), want.red(),
                want.green(), want.blue(), got[0], got[1], got[2], ok ? "ok" : "off");
  }
  std::printf("match %d/%d\n", matched, compared);
  return compared >= 4 && matched == compared ? 0 : 1;
}

// A passive grab of Super+G on the root window, as a desktop's own shortcut would be: prints
// "grabbed" once in place and "fired" each time the combination reaches it.
int grabKey() {
  Display *display = XOpenDisplay(nullptr);
  if (!display) return 1;
  const Window root = DefaultRootWindow(display);
  const KeyCode key = XKeysymToKeycode(display, XK_g);
  for (unsigned int lock : {0u, static_cast<unsigned int>(LockMask), static_cast<unsigned int>(Mod2Mask),
                            static_cast<unsigned int>(LockMask | Mod2Mask)})
    XGrabKey(display, key, Mod4Mask | lock, root, True, GrabModeAsync, GrabModeAsync);
  XSync(display, False);
  std::printf("grabbed\n");
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == KeyPress) {
      std::printf("fired\n");
      std::fflush(stdout);
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  constexpr const char *usage =
      "usage: fh-testpicture show [--report] | grab-key | check IMAGE X Y W H --fit W H [--exclude X,Y,W,H]... "
      "[--tolerance N]\n";
  if (const auto done = ToolCommandLine::answerHelp(argc, argv, usage)) return *done;
  if (const auto refused = ToolCommandLine::refuseUnknownOption(
          argc, argv, "fh-testpicture", {{"--report"}, {"--fit", true}, {"--exclude", true}, {"--tolerance", true}}))
    return *refused;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "show" || args[0] == "grab-key")) {
    if (const auto refused = ToolCommandLine::refuseWithoutDisplay("fh-testpicture")) return *refused;
  }
  if (!args.empty() && args[0] == "show")
    return show(argc, argv, args.size() > 1 && args[1] == "--report");
  if (!args.empty() && args[0] == "grab-key") return grabKey();
  if (!args.empty() && args[0] == "check") {
    const int status = check({args.begin() + 1, args.end()});
    if (status == 2) std::fputs(usage, stderr);
    return status;
  }
  std::fputs(usage, stderr);
  return 2;
}
