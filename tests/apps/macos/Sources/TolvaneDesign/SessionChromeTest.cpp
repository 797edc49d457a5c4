// The floating pieces over the remote picture and the stage that gathers their rectangles.
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "DesignTestApplication.h"
#include "TolvaneDesign/Components/SessionCornerButton.h"
#include "TolvaneDesign/Components/SessionStage.h"
#include "TolvaneDesign/Components/SessionToolbarBar.h"
#include "TolvaneDesign/Components/SessionToolbarButton.h"
#include "TolvaneDesign/Components/StageOverlayCard.h"
#include "TolvaneDesign/Components/TolvaneMaterial.h"
#include "TolvaneDesign/Components/TolvaneShape.h"
#include "TolvaneDesign/Components/TolvaneLabel.h"
#include "TolvaneDesign/Components/TolvaneSpinner.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneElevation.h"
#include "TolvaneDesign/Tokens/TolvaneFont.h"
#include "TolvaneDesign/Tokens/TolvaneRadius.h"

namespace TolvaneDesign {
namespace {

using testing::runUntil;
using testing::showInHost;

TEST(SessionToolbarButtonTest, ActiveWinsOverToneAndHoverOnlyTouchesInactiveFill) {
  const struct {
    bool active;
    TolvaneTone tone;
    TolvaneDynamicColor foreground;
  } foregrounds[] = {
      {true, TolvaneTone::critical, TolvaneColor::onAccent},
      {true, TolvaneTone::neutral, TolvaneColor::onAccent},
      {false, TolvaneTone::critical, TolvaneColor::critical},
      {false, TolvaneTone::attention, TolvaneColor::textPrimary},
      {false, TolvaneTone::neutral, TolvaneColor::textPrimary},
  };
  // Active is decided first and hides the tone. Among inactive buttons critical alone has its own
  // colour here, and attention looks the same as neutral.
  for (const auto &c : foregrounds)
    EXPECT_EQ(SessionToolbarButton::foreground(c.active, c.tone), c.foreground)
        << c.active << " " << rawValue(c.tone).toStdString();

  // The first argument is active and the second is hovered. Hovering an active button leaves the
  // accent fill as it is.
  EXPECT_EQ(SessionToolbarButton::fill(true, false), TolvaneColor::accent);
  EXPECT_EQ(SessionToolbarButton::fill(true, true), TolvaneColor::accent);
  EXPECT_EQ(SessionToolbarButton::fill(false, true), TolvaneColor::surfaceMuted);
  EXPECT_EQ(SessionToolbarButton::fill(false, false), TolvaneColor::clear);
}

TEST(SessionToolbarButtonTest, HoverFillsAtOnceAndTitleIsNeverCut) {
  // The button's action refers to this counter, so it is declared before the host and outlives it
  // when the test ends.
  int clicks = 0;
  auto *bar = new SessionToolbarBar;
  auto *disconnect = new SessionToolbarButton("Disconnect from this computer", "xmark", false, TolvaneTone::critical,
                                              "Disconnect", [&] { ++clicks; });
  bar->addWidget(disconnect);
  std::unique_ptr<QWidget> host(showInHost(bar, TolvaneAppearance::dark, 120));
  // The host is just 120 wide to leave the title little room. The button must still be at least as
  // wide as its text instead of shrinking to fit.
  EXPECT_GE(disconnect->width(), QFontMetrics(disconnect->font()).horizontalAdvance(disconnect->text()));
  EXPECT_EQ(disconnect->toolTip(), "Disconnect");
  EXPECT_EQ(disconnect->currentFill().alpha(), 0);

  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  // sendEvent delivers the event before it returns, so no real pointer is needed. The fill is
  // checked right afterwards without waiting, which fails if the hover colour is eased in.
  QCoreApplication::sendEvent(disconnect, &enter);
  EXPECT_EQ(disconnect->currentFill(), TolvaneColor::surfaceMuted.resolve(TolvaneAppearance::dark));
  EXPECT_EQ(disconnect->currentForeground(), TolvaneColor::critical.resolve(TolvaneAppearance::dark));

  // The capsule is the hit area: its rounded-off corner is not.
  QTest::mouseClick(disconnect, Qt::LeftButton, {}, QPoint(1, 1));
  EXPECT_EQ(clicks, 0);
  QTest::mouseClick(disconnect, Qt::LeftButton, {}, disconnect->rect().center());
  EXPECT_EQ(clicks, 1);

  disconnect->setActive(true);
  // Unlike hover, the active fill is waited for. The button is still hovered at this point, so the
  // accent also has to win over the muted hover fill.
  EXPECT_TRUE(
      runUntil([&] { return disconnect->currentFill() == TolvaneColor::accent.resolve(TolvaneAppearance::dark); }));
  EXPECT_EQ(disconnect->currentForeground(), TolvaneColor::onAccent.resolve(TolvaneAppearance::dark));
}

// The bar's own paint (no children) over a picture-coloured ground.
QImage barOverPicture(SessionToolbarBar &bar) {
  // The opaque ground lets a translucent bar blend as it would over a picture. Passing empty
  // render flags drops Qt's defaults, which would also draw the window background and the child
  // widgets.
  QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(200, 40, 40));
  bar.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
  return image;
}

// The capsule drawn straight onto the same ground with the colours `appearance` resolves.
QImage capsuleOverPicture(QSize size, TolvaneAppearance appearance) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(200, 40, 40));
  QPainter painter(&image);
  const QRectF box(QPointF(0, 0), QSizeF(size));
  // The fill goes first and the border over it. The border is only a tenth opaque, so it blends
  // with the fill beneath and the order changes the resulting colour.
  TolvaneShape::fill(painter, box, TolvaneRadius::pill, TolvaneMaterial::ultraThin.resolve(appearance));
  TolvaneShape::strokeInside(painter, box, TolvaneRadius::pill, 1,
                             TolvaneColor::onStage.withOpacity(0.1).resolve(appearance));
  return image;
}

// The largest difference of one channel between two images of one size.
int largestDifference(const QImage &a, const QImage &b) {
  // Keeps the maximum, not a sum or an average: a single pixel off by 3 in one channel gives 3 and
  // fails a limit of 2 even if the rest match. Both images must have the same size, since the loop
  // follows a.
  int largest = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
    }
  }
  return largest;
}

TEST(SessionToolbarBarTest, TheCapsuleIsTheShapeDrawnInPlaceAndFollowsSizeAndAppearance) {
  auto *bar = new SessionToolbarBar;
  bar->addWidget(new TolvaneLabel("Studio", TolvaneFont::bodyEmphasis(), TolvaneColor::textPrimary));
  std::unique_ptr<QWidget> host(showInHost(bar, TolvaneAppearance::dark, 400));
  // With an empty bar the pixel loops would not run, the difference would be 0 and the comparisons
  // below would pass without checking anything.
  ASSERT_FALSE(bar->size().isEmpty());
  const QSize first = bar->size();
  // The margin of 2 per channel leaves room for rounding when translucent colours are blended.
  EXPECT_LE(largestDifference(barOverPicture(*bar), capsuleOverPicture(first, TolvaneAppearance::dark)), 2);
  // The same bar again: its second paint is the first one's picture.
  EXPECT_LE(largestDifference(barOverPicture(*bar), capsuleOverPicture(first, TolvaneAppearance::dark)), 2);

  // The palette is changed on the host, and Qt passes it down to the bar. Nothing is set on the
  // bar itself, so it has to notice the change.
  host->setPalette(tolvanePalette(TolvaneAppearance::light));
  testing::settle();
  // If both appearances resolved to the same material, a bar still showing its dark picture could
  // pass the next check.
  ASSERT_NE(TolvaneMaterial::ultraThin.resolve(TolvaneAppearance::light),
            TolvaneMaterial::ultraThin.resolve(TolvaneAppearance::dark));
  EXPECT_LE(largestDifference(barOverPicture(*bar), capsuleOverPicture(first, TolvaneAppearance::light)), 2);

  bar->addWidget(new TolvaneLabel("A longer second label", TolvaneFont::body(), TolvaneColor::textSecondary));
  testing::settle();
  // The bar must really have grown, or the last comparison would say nothing about a resize. The
  // reference capsule is therefore drawn at the new size, not at first.
  ASSERT_GT(bar->width(), first.width());
  EXPECT_LE(largestDifference(barOverPicture(*bar), capsuleOverPicture(bar->size(), TolvaneAppearance::light)), 2);
}

TEST(StageOverlayCardTest, SpinnerSitsAboveTheHeadingOnlyWhenAskedAndMessageWrapsNarrow) {
  auto *plain = new StageOverlayCard("Waiting for the picture", "The other computer is starting.", false);
  std::unique_ptr<QWidget> host(showInHost(plain, TolvaneAppearance::light, 600));
  EXPECT_EQ(plain->spinner(), nullptr);
  // Without a spinner the heading is the topmost item, so its y is the card's top padding of 24.
  EXPECT_EQ(plain->titleLabel()->y(), 24);
  EXPECT_EQ(plain->titleLabel()->resolvedColor(), TolvaneColor::onStage.resolve(TolvaneAppearance::light));
  EXPECT_NEAR(plain->messageLabel()->resolvedColor().alphaF(), 0.75, 0.01);

  auto *waiting =
      new StageOverlayCard("Reconnecting…", QString("The network went away; trying again. ").repeated(6), true);
  std::unique_ptr<QWidget> otherHost(showInHost(waiting, TolvaneAppearance::dark, 800));
  ASSERT_NE(waiting->spinner(), nullptr);
  EXPECT_TRUE(waiting->spinner()->isSpinning());
  // bottom() is the spinner's last row, so + 1 gives the first row beneath it and 8 is the gap to
  // the heading.
  EXPECT_EQ(waiting->titleLabel()->y(), waiting->spinner()->geometry().bottom() + 1 + 8);
  // The host is 800 wide, so the limit of 380 comes from the card and not from a lack of room.
  EXPECT_LE(waiting->messageLabel()->width(), 380);
  EXPECT_GT(waiting->messageLabel()->height(), 2 * QFontMetrics(waiting->messageLabel()->font()).height());
  // The alignment can hold a vertical flag as well, so the horizontal one is masked out before
  // comparing.
  EXPECT_EQ(waiting->messageLabel()->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
}

TEST(SessionCornerButtonTest, EasesFromFaintToFullWhileHoveredAndHitsOnlyTheCircle) {
  int clicks = 0;
  auto *corner = new SessionCornerButton("chevron.down", "Show toolbar", [&] { ++clicks; });
  std::unique_ptr<QWidget> host(showInHost(corner, TolvaneAppearance::dark));
  EXPECT_EQ(corner->size(), QSize(28, 28));
  EXPECT_EQ(corner->currentOpacity(), 0.55);
  EXPECT_EQ(corner->currentShadow(), shadowOf(TolvaneElevation::low));
  EXPECT_EQ(corner->currentBorderOpacity(), 0.1);

  QEnterEvent enter(QPointF(14, 14), QPointF(14, 14), QPointF(14, 14));
  QCoreApplication::sendEvent(corner, &enter);
  EXPECT_TRUE(corner->isHovering());
  // The opacity is compared for exact equality, so the easing has to land on 1.0 and not merely
  // come close. The shadow and border are read after that, when the hover look is complete.
  EXPECT_TRUE(runUntil([&] { return corner->currentOpacity() == 1.0; }));
  EXPECT_EQ(corner->currentShadow(), shadowOf(TolvaneElevation::high));
  EXPECT_EQ(corner->currentBorderOpacity(), 0.22);

  // The button is 28 across, so its circle has radius 14. The point (1, 1) is about 18.4 from the
  // centre (14, 14): inside the widget's rectangle but outside the circle.
  QTest::mouseClick(corner, Qt::LeftButton, {}, QPoint(1, 1));
  EXPECT_EQ(clicks, 0);
  QTest::mouseClick(corner, Qt::LeftButton, {}, QPoint(14, 14));
  EXPECT_EQ(clicks, 1);
}

// A stage with a full-size picture and floating pieces placed by hand.
struct StageRig {
  std::unique_ptr<SessionStage> stage = std::make_unique<SessionStage>();
  QList<QList<QRectF>> reports;

  StageRig() {
    stage->resize(800, 600);
    // Set before the stage is shown, so a report during setup would be recorded too. The callback
    // holds the rig's address, so a rig has to stay where it was built.
    stage->setOnLocalControlRegionsChange([this](const QList<QRectF> &regions) { reports.append(regions); });
    // The picture covers the whole stage but is not marked, so its rectangle must not turn up in
    // the reports.
    auto *picture = new QWidget(stage.get());
    picture->setGeometry(0, 0, 800, 600);
    stage->show();
    testing::settle();
  }

  // The geometry is relative to the given parent. Qt keeps a child added to a visible parent
  // hidden until it is shown, hence the explicit show. The parent owns the view and deletes it.
  QWidget *place(QWidget *parent, QRect geometry) {
    auto *view = new QWidget(parent);
    view->setGeometry(geometry);
    view->show();
    return view;
  }
};

TEST(SessionStageTest, ReportsMarkedViewsInOrderAndOnlyOnChange) {
  StageRig rig;
  EXPECT_TRUE(rig.stage->localControlRegions().isEmpty());
  EXPECT_TRUE(rig.reports.isEmpty()) << "an empty stage stays silent";

  // The toolbar sits in a container, so its rectangle is mapped through it.
  QWidget *container = rig.place(rig.stage.get(), QRect(100, 20, 600, 60));
  QWidget *toolbar = rig.place(container, QRect(50, 10, 300, 40));
  QWidget *palette = rig.place(rig.stage.get(), QRect(160, 40, 100, 200));  // overlaps the toolbar
  QWidget *unmarked = rig.place(rig.stage.get(), QRect(0, 0, 10, 10));
  // Both marks are set before the event loop gets to run, which is what lets the stage gather them
  // into one report.
  SessionStage::setLocalControlRegion(*toolbar, true);
  SessionStage::setLocalControlRegion(*palette, true);
  testing::settle();
  // The toolbar's corner is the container's plus its own: (100 + 50, 20 + 10) = (150, 30). The
  // overlapping rectangles stay separate entries and are not merged.
  const QList<QRectF> both{QRectF(150, 30, 300, 40), QRectF(160, 40, 100, 200)};
  ASSERT_EQ(rig.reports.size(), 1) << "changes made together are reported once";
  EXPECT_EQ(rig.reports.last(), both);

  // Redrawing and unrelated moves leave the list as it is, and nothing is reported.
  rig.stage->update();
  unmarked->move(5, 5);
  testing::settle();
  EXPECT_EQ(rig.reports.size(), 1);

  // Moving the container moves the toolbar's rectangle.
  container->move(100, 100);
  testing::settle();
  ASSERT_EQ(rig.reports.size(), 2);
  EXPECT_EQ(rig.reports.last().first(), QRectF(150, 110, 300, 40));

  // An inactive marker removes the rectangle though the view stays on screen.
  SessionStage::setLocalControlRegion(*toolbar, false);
  testing::settle();
  ASSERT_EQ(rig.reports.size(), 3);
  EXPECT_EQ(rig.reports.last(), QList<QRectF>{QRectF(160, 40, 100, 200)});
  EXPECT_TRUE(toolbar->isVisible());

  // A hidden or removed view stops contributing; an empty rectangle is still reported here.
  palette->hide();
  QWidget *empty = rig.place(rig.stage.get(), QRect(700, 500, 0, 30));
  SessionStage::setLocalControlRegion(*empty, true);
  testing::settle();
  EXPECT_EQ(rig.reports.last(), QList<QRectF>{QRectF(700, 500, 0, 30)});
  // The view is deleted while still marked, so the stage has to forget it by itself. Going from
  // one region to none is a change and is reported as an empty list, unlike the silent start.
  delete empty;
  testing::settle();
  EXPECT_TRUE(rig.reports.last().isEmpty());
}

TEST(SessionStageTest, ViewMarkedBeforeItIsPlacedCountsOnceOnTheStage) {
  StageRig rig;
  auto *card = new QWidget;
  card->resize(200, 100);
  // The card has no parent yet, so no stage can be told about it. The mark has to stay with the
  // widget and take effect once it joins a stage.
  SessionStage::setLocalControlRegion(*card, true);
  card->setParent(rig.stage.get());
  card->move(300, 250);
  // Changing the parent hides a widget in Qt, so the card needs this show before it can count as a
  // region.
  card->show();
  testing::settle();
  ASSERT_FALSE(rig.reports.isEmpty());
  // The list holds exactly one rectangle, so marking first and placing later does not enter the
  // card twice. The position is the one set after it joined the stage.
  EXPECT_EQ(rig.reports.last(), QList<QRectF>{QRectF(300, 250, 200, 100)});
  EXPECT_EQ(rig.stage->reportedRegions(), rig.reports.last());
}

}  // namespace
}  // namespace TolvaneDesign
