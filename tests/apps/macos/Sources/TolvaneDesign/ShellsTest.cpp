// Screen, hero, menu panel and menu rows, and the code display: widths and centring, scrolling,
// disabled rows, and what copying shows, copies and leaves alone.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "DesignTestApplication.h"
#include "TolvaneDesign/Components/CodeDisplay.h"
#include "TolvaneDesign/Components/TolvaneButton.h"
#include "TolvaneDesign/Components/TolvaneFittingLabel.h"
#include "TolvaneDesign/Components/TolvaneHero.h"
#include "TolvaneDesign/Components/TolvaneIconButton.h"
#include "TolvaneDesign/Components/TolvaneLabel.h"
#include "TolvaneDesign/Components/TolvaneMenuAction.h"
#include "TolvaneDesign/Components/TolvaneMenuPanel.h"
#include "TolvaneDesign/Components/TolvaneScreen.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneFont.h"

namespace TolvaneDesign {
namespace {

using testing::pixelAt;
using testing::runUntil;
using testing::sameRgb;

// Shows each widget for real, lets the event loop settle, then reads back geometry, rendered
// pixels, state and clipboard text. The screen tests share a helper that builds a light screen
// around one label of a chosen minimum height and passes ownership to the caller. Most other tests
// put a heap widget into a host held by a unique_ptr, which has to outlive the checks on that
// widget. Callbacks count or collect into locals captured by reference, so a click can be compared
// with its effect. The clipboard is shared by the whole process, so tests that read it first store
// a known text.
std::unique_ptr<TolvaneScreen> showScreen(int width, int height, int contentHeight) {
  auto screen = std::make_unique<TolvaneScreen>();
  screen->setPalette(tolvanePalette(TolvaneAppearance::light));
  auto *content = new TolvaneLabel("Host", TolvaneFont::title(), TolvaneColor::textPrimary);
  content->setMinimumHeight(contentHeight);
  screen->addWidget(content);
  screen->resize(width, height);
  screen->show();
  testing::settle();
  return screen;
}

TEST(TolvaneScreenTest, ColumnIsCentredInAWideWindowAndSpansANarrowOne) {
  const struct {
    int windowWidth;
    // The expected left edge is half of what the 720 pixel cap leaves over: (1000 - 720) / 2 =
    // 140. At 600 and at exactly 720 nothing is left over, so the column starts at 0.
    int columnX;
    int columnWidth;
  } cases[] = {{1000, 140, 720}, {600, 0, 600}, {720, 0, 720}};
  for (const auto &c : cases) {
    auto screen = showScreen(c.windowWidth, 500, 40);
    QWidget *column = screen->column();
    EXPECT_NEAR(column->x(), c.columnX, 1) << c.windowWidth;
    EXPECT_NEAR(column->width(), c.columnWidth, 1) << c.windowWidth;
    // Mapping into the column keeps the 24 pixel inset independent of where the column sits in the
    // window.
    EXPECT_EQ(screen->contentLayout()->itemAt(0)->widget()->mapTo(column, QPoint(0, 0)), QPoint(24, 24))
        << c.windowWidth;
    // Canvas shows beside the column only when there is a gutter. With the column at 140, x = 5
    // lies in it; at the other two widths that point is inside the column.
    if (c.columnX > 10) {
      EXPECT_TRUE(sameRgb(pixelAt(*screen, QPoint(5, 250)), TolvaneColor::canvas.resolve(TolvaneAppearance::light)));
    }
  }
}

TEST(TolvaneScreenTest, TallContentScrollsAndShortContentLeavesCanvasBelow) {
  // Content of at least 1200 pixels in a 400 pixel window must leave a scroll range above zero.
  auto tall = showScreen(800, 400, 1200);
  EXPECT_TRUE(tall->verticalScrollBar()->isVisible());
  EXPECT_GT(tall->verticalScrollBar()->maximum(), 0);

  auto shortScreen = showScreen(800, 400, 40);
  EXPECT_FALSE(shortScreen->verticalScrollBar()->isVisible());
  // Content of 40 pixels starting near the top ends far above y = 380, so this point samples the
  // area under the column's content.
  EXPECT_TRUE(sameRgb(pixelAt(*shortScreen, QPoint(400, 380)), TolvaneColor::canvas.resolve(TolvaneAppearance::light)));
}

TEST(TolvaneHeroTest, SpansTheFullWidthWithOneShortLine) {
  auto *hero = new TolvaneHero;
  hero->addWidget(new TolvaneLabel("Hi", TolvaneFont::body(), TolvaneColor::textPrimary));
  std::unique_ptr<QWidget> host(testing::showInHost(hero, TolvaneAppearance::dark, 500));
  EXPECT_EQ(hero->width(), 500);
  // x = 450 is far to the right of the short text, so the sample hits the hero's own fill and not
  // a glyph.
  EXPECT_TRUE(
      sameRgb(pixelAt(*hero, QPoint(450, hero->height() / 2)), TolvaneColor::surface.resolve(TolvaneAppearance::dark)));
}

TEST(TolvaneMenuPanelTest, IsFixedWidthAndItsRowsSpanIt) {
  int clicks = 0;
  TolvaneMenuPanel panel;
  panel.setPalette(tolvanePalette(TolvaneAppearance::light));
  auto *action = new TolvaneMenuAction("Open Tamberlowen", "macwindow", [&] { ++clicks; });
  // The long text asks for far more than 280 pixels, which shows that the panel's width is fixed
  // and not taken from its content.
  auto *wide = new TolvaneLabel(QString("A very long line that would like more room. ").repeated(3),
                                TolvaneFont::body(), TolvaneColor::textPrimary);
  panel.addWidget(action);
  panel.addWidget(wide);
  panel.show();
  testing::settle();
  EXPECT_EQ(panel.width(), 280);
  EXPECT_EQ(action->width(), 280 - 2 * 16);
  // Two pixels from the right edge is well past the title, so the click counts only if the whole
  // row is the target.
  QTest::mouseClick(action, Qt::LeftButton, {}, QPoint(action->width() - 2, action->height() / 2));
  EXPECT_EQ(clicks, 1) << "the empty space after the title clicks too";
}

TEST(TolvaneMenuActionTest, DisabledRowIsTertiaryWithoutHoverAndIgnoresClicks) {
  int clicks = 0;
  auto *action = new TolvaneMenuAction("Check for Updates…", "arrow.down.circle", [&] { ++clicks; });
  std::unique_ptr<QWidget> host(testing::showInHost(action, TolvaneAppearance::light, 248));
  // The enter event is sent directly, so the hover state does not depend on where the real pointer
  // is.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(action, &enter);
  EXPECT_EQ(action->currentFill(), TolvaneColor::surfaceMuted.resolve(TolvaneAppearance::light));
  EXPECT_EQ(action->currentForeground(), TolvaneColor::textPrimary.resolve(TolvaneAppearance::light));

  // Disabling the host disables the row through its parent. No leave event is sent, so the hover
  // fill has to go because of the disabled state alone.
  host->setEnabled(false);
  EXPECT_EQ(action->currentForeground(), TolvaneColor::textTertiary.resolve(TolvaneAppearance::light));
  EXPECT_EQ(action->currentFill().alpha(), 0);
  QTest::mouseClick(action, Qt::LeftButton);
  EXPECT_EQ(clicks, 0);
}

TEST(CodeDisplayTest, MaskedCodeIsHiddenButCopiesTheRealValue) {
  QGuiApplication::clipboard()->setText("before");
  auto *display = new CodeDisplay("Access code", "K7Q2-M9XD-4TRB", QString("••••-••••-••••"));
  std::unique_ptr<QWidget> host(testing::showInHost(display, TolvaneAppearance::light));
  EXPECT_EQ(display->shownText(), "••••-••••-••••");
  EXPECT_EQ(display->valueLabel()->textInteractionFlags(), Qt::NoTextInteraction);
  EXPECT_EQ(display->copyButton()->toolTip(), "Copy Access code");
  EXPECT_FALSE(display->isShowingCopied());

  QTest::mouseClick(display->copyButton(), Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "K7Q2-M9XD-4TRB");
  EXPECT_TRUE(display->isShowingCopied());
  EXPECT_TRUE(display->copiedLabel()->isVisible());
  EXPECT_EQ(display->copiedLabel()->text(), "Copied");
  // The confirmation goes away by itself after a while, so the test polls for it, and the state
  // flag must have ended along with the label.
  EXPECT_TRUE(runUntil([&] { return !display->copiedLabel()->isVisible(); }));
  EXPECT_FALSE(display->isShowingCopied());

  // Setting a code without a mask shows it in full and makes it selectable, where the masked label
  // allowed no text interaction.
  display->setCode("K7Q2-M9XD-4TRB");
  EXPECT_EQ(display->shownText(), "K7Q2-M9XD-4TRB");
  EXPECT_TRUE(display->valueLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST(CodeDisplayTest, CopyActionReplacesTheClipboardAndDisabledCopyDoesNothing) {
  QGuiApplication::clipboard()->setText("before");
  QStringList handed;
  // The shown text has a dash and the copy value has none, so the list reveals which of the two
  // the action receives.
  auto *withAction = new CodeDisplay("Device ID", "7F3K-Q9ZD", std::nullopt, QString("7F3KQ9ZD"), false,
                                     [&](const QString &value) { handed.append(value); });
  std::unique_ptr<QWidget> host(testing::showInHost(withAction, TolvaneAppearance::light));
  QTest::mouseClick(withAction->copyButton(), Qt::LeftButton);
  EXPECT_EQ(handed, QStringList{"7F3KQ9ZD"});
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");

  auto *disabled = new CodeDisplay("Device ID", "7F3K-Q9ZD", std::nullopt, std::nullopt, true,
                                   [&](const QString &value) { handed.append(value); });
  std::unique_ptr<QWidget> otherHost(testing::showInHost(disabled, TolvaneAppearance::light));
  QTest::mouseClick(disabled->copyButton(), Qt::LeftButton);
  // Calling copy() directly bypasses the disabled button, so the display itself has to refuse.
  // Both displays append to the same list, which must still hold the single entry from the first.
  disabled->copy();
  EXPECT_EQ(handed.size(), 1);
  EXPECT_FALSE(disabled->isShowingCopied());
  auto *dim = qobject_cast<QGraphicsOpacityEffect *>(disabled->copyButton()->graphicsEffect());
  ASSERT_NE(dim, nullptr);
  EXPECT_NEAR(dim->opacity(), 0.4, 1e-9);
}

TEST(CodeDisplayTest, LongValueShrinksOnOneLineAndTrailingFollowsTheCopyButton) {
  auto *trailing = new TolvaneButton("Refresh", TolvaneButtonKind::quiet);
  auto *display =
      new CodeDisplay("Device ID", "7F3K-Q9ZD-2M8X-V4RT-H6WN", std::nullopt, std::nullopt, false, nullptr, trailing);
  std::unique_ptr<QWidget> host(testing::showInHost(display, TolvaneAppearance::light, 420));
  const int fullHeight = QFontMetrics(TolvaneFont::codeHero()).height();
  // The value is too wide for 420 pixels at full size, so the label scales its text down, but not
  // below 0.6. Its height stays that of the unscaled font, so the row does not shrink with the
  // text.
  EXPECT_LT(display->valueLabel()->currentScale(), 1.0);
  EXPECT_GE(display->valueLabel()->currentScale(), 0.6);
  EXPECT_EQ(display->valueLabel()->height(), fullHeight);
  EXPECT_FALSE(display->valueLabel()->wordWrap());
  // QRect::right() is the last pixel inside the rectangle, so adding 1 gives the first one after
  // it, and 4 is the gap. For the same reason the trailing view ends at width - 1.
  EXPECT_EQ(trailing->x(), display->copyButton()->geometry().right() + 1 + 4);
  EXPECT_EQ(trailing->geometry().right(), display->width() - 1);
}

}  // namespace
}  // namespace TolvaneDesign
