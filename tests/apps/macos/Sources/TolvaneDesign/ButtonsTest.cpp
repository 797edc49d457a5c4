// Text buttons and icon buttons: colours by kind and press, the disabled look and its refusal of
// clicks, hit areas and the hover highlight.
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QTest>
#include <memory>

#include "DesignTestApplication.h"
#include "TolvaneDesign/Components/TolvaneButton.h"
#include "TolvaneDesign/Components/TolvaneButtonStyle.h"
#include "TolvaneDesign/Components/TolvaneIconButton.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"

namespace TolvaneDesign {
namespace {

using testing::pixelAt;
using testing::sameRgb;
using testing::showInHost;

// Text and border are asked for by kind alone, so a press cannot change them; the fill takes the
// pressed flag. A new kind needs a row here, with `rest` and `pressed` both given.
TEST(TolvaneButtonStyleTest, OnlyTheFillReactsToPressing) {
  const struct {
    TolvaneButtonKind kind;
    TolvaneDynamicColor text, rest, pressed, border;
  } cases[] = {
      {TolvaneButtonKind::primary, TolvaneColor::onAccent, TolvaneColor::accent, TolvaneColor::accentPressed,
       TolvaneColor::clear},
      {TolvaneButtonKind::secondary, TolvaneColor::textPrimary, TolvaneColor::surfaceMuted, TolvaneColor::neutralSoft,
       TolvaneColor::border},
      {TolvaneButtonKind::quiet, TolvaneColor::accent, TolvaneColor::clear, TolvaneColor::accentSoft,
       TolvaneColor::clear},
      {TolvaneButtonKind::destructive, TolvaneColor::critical, TolvaneColor::clear, TolvaneColor::criticalSoft,
       TolvaneColor::critical.withOpacity(0.5)},
  };
  for (const auto &c : cases) {
    // Adds the kind's number to a failure message, as the loop would otherwise hide which row
    // failed.
    SCOPED_TRACE(static_cast<int>(c.kind));
    EXPECT_EQ(TolvaneButtonStyle::text(c.kind), c.text);
    EXPECT_EQ(TolvaneButtonStyle::fill(c.kind, false), c.rest);
    EXPECT_EQ(TolvaneButtonStyle::fill(c.kind, true), c.pressed);
    EXPECT_EQ(TolvaneButtonStyle::border(c.kind), c.border);
  }
}

TEST(TolvaneButtonTest, DisabledButtonIsDimmedAndIgnoresClicks) {
  int clicks = 0;
  // showInHost puts the button into the host's layout, which makes the host its parent. The host
  // deletes it, so the raw pointer must not be deleted or used after the host is gone.
  auto *button = new TolvaneButton("Allow", TolvaneButtonKind::primary, [&] { ++clicks; });
  std::unique_ptr<QWidget> host(showInHost(button, TolvaneAppearance::light));
  // Three pixels in from the left edge at half height lies in the padding, clear of the label, so
  // the sampled pixel shows the fill.
  const QPoint inside(3, button->height() / 2);
  EXPECT_TRUE(sameRgb(pixelAt(*button, inside), TolvaneColor::accent.resolve(TolvaneAppearance::light)));

  // Qt passes the disabled state down to child widgets, so the button must react to it without a
  // call of its own.
  host->setEnabled(false);  // greyed out through an enclosing widget
  EXPECT_EQ(button->currentOpacity(), 0.45);
  QTest::mouseClick(button, Qt::LeftButton, {}, inside);
  EXPECT_EQ(clicks, 0);
  // The accent fill at 0.45 over the window colour behind it.
  const QColor dimmed = pixelAt(*button, inside);
  const QColor fill = TolvaneColor::accent.resolve(TolvaneAppearance::light);
  const QColor window = host->palette().color(QPalette::Window);
  // Ordinary blending: 0.45 of the fill plus the remaining 0.55 of the window colour. The margin
  // of 2 allows for rounding to whole channel values.
  EXPECT_NEAR(dimmed.red(), 0.45 * fill.red() + 0.55 * window.red(), 2);
  EXPECT_NEAR(dimmed.blue(), 0.45 * fill.blue() + 0.55 * window.blue(), 2);

  // The same click now counts, which shows that the earlier one was refused for the disabled state
  // and not for its position.
  host->setEnabled(true);
  QTest::mouseClick(button, Qt::LeftButton, {}, inside);
  EXPECT_EQ(clicks, 1);
}

TEST(TolvaneButtonTest, ClearPaddingOfAQuietButtonStillClicksAndPressedShowsSoftFill) {
  int clicks = 0;
  auto *button = new TolvaneButton("Show", TolvaneButtonKind::quiet, [&] { ++clicks; });
  std::unique_ptr<QWidget> host(showInHost(button, TolvaneAppearance::dark));
  EXPECT_EQ(button->currentFill().alpha(), 0) << "no fill at rest";
  // A corner of the button, away from the label and with no fill drawn, still belongs to the hit
  // area.
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(1, 1));
  EXPECT_EQ(clicks, 1);

  button->hide();  // a hidden button takes the new look at once
  // setDown changes the state without sending pressed(), so the signal is emitted by hand on the
  // next line.
  button->setDown(true);
  emit button->pressed();
  EXPECT_EQ(button->currentFill(), TolvaneColor::accentSoft.resolve(TolvaneAppearance::dark));
}

TEST(TolvaneButtonTest, IsAsLargeAsItsLabelPlusPadding) {
  auto *button = new TolvaneButton("Allow", TolvaneButtonKind::primary);
  std::unique_ptr<QWidget> host(showInHost(button, TolvaneAppearance::light, 600));
  const QFontMetrics metrics(button->font());
  // The host is 600 px wide, so a button that stretched with its layout would fail here. The
  // padding adds 24 px to the label's width and 14 px to its height.
  EXPECT_EQ(button->size(), QSize(metrics.horizontalAdvance("Allow") + 24, metrics.height() + 14));
}

TEST(TolvaneIconButtonTest, HoverHighlightsAtOnceAndKeepsTheSquare) {
  int clicks = 0;
  auto *button = new TolvaneIconButton("doc.on.doc", "Copy Device ID", [&] { ++clicks; });
  std::unique_ptr<QWidget> host(showInHost(button, TolvaneAppearance::light));
  EXPECT_EQ(button->size(), QSize(24, 24));
  EXPECT_EQ(button->toolTip(), "Copy Device ID");
  EXPECT_EQ(button->accessibleName(), "Copy Device ID");
  EXPECT_FALSE(button->isHovering());
  EXPECT_EQ(button->currentSymbolColor(), TolvaneColor::textSecondary.resolve(TolvaneAppearance::light));

  // The hover is simulated with an event, as showInHost has parked the real pointer far from the
  // host.
  QEnterEvent enter(QPointF(12, 12), QPointF(12, 12), QPointF(12, 12));
  QCoreApplication::sendEvent(button, &enter);
  EXPECT_TRUE(button->isHovering());
  EXPECT_EQ(button->currentSymbolColor(), TolvaneColor::accent.resolve(TolvaneAppearance::light));
  // Near the top edge on the middle column, where the highlight shows and the symbol does not
  // cover it.
  EXPECT_TRUE(sameRgb(pixelAt(*button, QPoint(12, 2)), TolvaneColor::surfaceMuted.resolve(TolvaneAppearance::light)));

  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(button, &leave);
  EXPECT_FALSE(button->isHovering());
  EXPECT_EQ(button->currentFill().alpha(), 0);

  // The square covers 0 to 23 in both directions, so this is close to its bottom left corner, and
  // it must react without a highlight.
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(1, 23));
  EXPECT_EQ(clicks, 1);

  QCoreApplication::sendEvent(button, &enter);
  // No leave event follows, so the button has to drop the hover by itself when it is disabled.
  button->setEnabled(false);
  EXPECT_FALSE(button->isHovering()) << "a disabled button keeps no highlight";
}

}  // namespace
}  // namespace TolvaneDesign
