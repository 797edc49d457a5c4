/*
 * Implements the helpers that the design tests use to put a view on screen, let the event loop
 * run, and inspect pixels and fonts. showInHost is the usual entry: it lays a view out in a window
 * of a given width and returns once pending events are handled. runUntil then covers waiting for
 * animations. A global test environment creates the application before the first test, because
 * tests construct widgets before they call any helper here.
 */
#include "DesignTestApplication.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>

#include "TolvaneDesign/Tokens/TolvaneFont.h"

namespace TolvaneDesign::testing {

// The caller owns the returned host; the layout makes `view` its child, so deleting the host
// deletes the view as well.
QWidget *showInHost(QWidget *view, TolvaneAppearance appearance, int width) {
  designTestApplication();
  // The pointer rests far from every host, so no view starts out hovered.
  QCursor::setPos(5000, 5000);
  auto *host = new QWidget;
  host->setPalette(tolvanePalette(appearance));
  auto *layout = new QVBoxLayout(host);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view);
  layout->addStretch();
  // Room below the view, and at least the height its wrapped text needs at this width.
  const int height = std::max(view->sizeHint().height(), 10) + 400;
  // Takes the larger of the two heights. A size hint of 40 gives 440, but text that wraps to 600
  // at this width gets 600.
  host->resize(width, std::max(height, host->hasHeightForWidth() ? host->heightForWidth(width) : 0));
  host->show();
  settle();
  return host;
}

}  // namespace TolvaneDesign::testing

namespace TolvaneDesign::testing {

// Checks `done` before handling events, so a condition that already holds returns at once. The
// limit is tested between passes, so a slow event handler can exceed it.
bool runUntil(const std::function<bool()> &done, std::chrono::milliseconds limit) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

bool activate(QWidget &window) {
  window.activateWindow();
  return QTest::qWaitForWindowActive(&window, 10000);
}

QColor pixelAt(QWidget &widget, QPoint point) { return widget.grab().toImage().pixelColor(point); }

// One step of tolerance per channel absorbs rounding while drawing.
bool sameRgb(const QColor &a, const QColor &b) {
  return std::abs(a.red() - b.red()) <= 1 && std::abs(a.green() - b.green()) <= 1 && std::abs(a.blue() - b.blue()) <= 1;
}

::testing::AssertionResult drawsEquallyWide(const QFont &font) {
  const TolvaneFont::GlyphWidths widths = TolvaneFont::glyphWidths(font);
  const auto described = [&] {
    return QStringLiteral("%1 at %2 px (drawn in %3): advances from %4 to %5 px")
        .arg(font.family())
        .arg(font.pixelSize())
        .arg(QFontInfo(font).family())
        .arg(widths.narrowest)
        .arg(widths.widest)
        .toStdString();
  };
  // Both outcomes carry the description, so EXPECT_FALSE on this check also reports which font was
  // measured.
  if (widths.areEqual()) return ::testing::AssertionSuccess() << described() << ", equally wide";
  return ::testing::AssertionFailure() << described() << ", not equally wide";
}

}  // namespace TolvaneDesign::testing

namespace {

// Every test of the executable runs with the application in place, whichever runs first.
class ApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { TolvaneDesign::testing::designTestApplication(); }
};

// Registered while static objects are initialised, before the tests start. GoogleTest takes
// ownership of the environment and deletes it, so nothing here may.
[[maybe_unused]] const ::testing::Environment *const applicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

}  // namespace
