// The remote-session stage from plain values and an injected clock (offscreen): the waiting card,
// the toolbar's hide countdown and pinning, its fade and lift, the hidden preference with its corner
// button, the local control regions, the status line, and the gesture palette's rows and its
// panel's entrance.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QGraphicsEffect>
#include <QPaintEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <functional>

#include "FarHand/Session/GestureButton.h"
#include "FarHand/Session/GesturePalette.h"
#include "FarHand/Session/RemoteSessionView.h"
#include "FarHand/Session/SessionToolbar.h"
#include "FarHandCore/Input/GestureCatalog.h"
#include "FarHandCore/Input/RemoteScreenSession.h"
#include "FarHandCore/Input/RemoteScreenView.h"
#include "ManualSessionClock.h"
#include "PlatformWordScan.h"
#include "TestWidgetApplication.h"
#include "TolvaneDesign/Components/SessionCornerButton.h"
#include "TolvaneDesign/Components/SessionStage.h"
#include "TolvaneDesign/Components/SessionToolbarButton.h"
#include "TolvaneDesign/Components/StageOverlayCard.h"
#include "TolvaneDesign/Components/TolvaneLabel.h"

namespace FarHand {
namespace {

using farhand::GestureName;
using farhand::RemotePointerSample;

class NoSession : public farhand::RemoteScreenSession {
 public:
  TolvaneCore::SessionRole role() const override { return TolvaneCore::SessionRole::Controller; }
  std::optional<farhand::DisplayInfoPayload> remoteDisplay() const override { return std::nullopt; }
  farhand::CursorShape remoteCursorShape() const override { return farhand::CursorShape::arrow; }
  std::shared_ptr<farhand::RemoteVideoTrack> remoteVideoTrack() const override { return nullptr; }
  std::optional<std::string> sessionID() const override { return std::nullopt; }
  farhand::RemoteInputSender &inputSender() override { return sender; }
  farhand::RemoteInputSender sender;
};

RemotePointerSample sampleAt(double x, double y) {
  RemotePointerSample sample;
  sample.viewPoint = QPointF(x, y);
  sample.insideVideo = true;
  return sample;
}

class RemoteSessionViewTest : public ::testing::Test {
 protected:
  RemoteSessionViewTest() {
    farhand::testing::testWidgetApplication();
    SessionStageActions actions;
    actions.setToolbarHidden = [this](bool hidden) {
      SessionStageState next = view->state();
      next.toolbarHidden = hidden;
      view->setState(next);
    };
    actions.endSession = [this] { ++ended; };
    actions.sendGesture = [this](GestureName gesture) { gestures.push_back(gesture); };
    view = std::make_unique<RemoteSessionView>(&session, clock, actions);
    view->resize(1024, 700);
    view->show();
    SessionStageState state;
    state.otherComputerLabel = "Studio";
    view->setState(state);
  }

  void withVideo() { view->videoSizeChanged(QSizeF(1280, 720)); }

  // The stage's regions once it has gathered the changes of the last events.
  QList<QRectF> regions() {
    QCoreApplication::processEvents();
    view->stage()->refresh();
    return view->localControlRegions();
  }
  bool toolbarIsALocalControl() {
    return regions().contains(QRectF(view->toolbar()->geometry()));
  }

  NoSession session;
  testing::ManualSessionClock clock;
  std::unique_ptr<RemoteSessionView> view;
  int ended = 0;
  std::vector<GestureName> gestures;
};

// A stand-in for the remote picture: opaque, under the floating pieces, keeping the region of
// every paint it gets.
class PictureStandIn : public QWidget {
 public:
  explicit PictureStandIn(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
  std::vector<QRegion> painted;

 protected:
  void paintEvent(QPaintEvent *event) override {
    painted.push_back(event->region());
    QPainter(this).fillRect(rect(), Qt::darkCyan);
  }
};

TEST_F(RemoteSessionViewTest, TheShownToolbarLeavesThePictureUnderItOneWholeRectangleToPaint) {
  // The raster engine copies a picture in one pass only into a rectangular paint region; anything
  // opaque in a floating piece cuts a hole in the region of the picture under it.
  withVideo();
  auto *picture = new PictureStandIn(view->stage());
  picture->setGeometry(view->stage()->rect());
  picture->show();
  picture->stackUnder(view->palette());
  QCoreApplication::processEvents();
  ASSERT_TRUE(view->toolbar()->isVisible());
  ASSERT_TRUE(picture->geometry().contains(view->toolbar()->geometry()));
  picture->painted.clear();
  picture->repaint();
  ASSERT_EQ(picture->painted.size(), 1u);
  EXPECT_EQ(picture->painted.front(), QRegion(picture->rect()));
  EXPECT_EQ(picture->painted.front().rectCount(), 1);
}

TEST_F(RemoteSessionViewTest, WithoutVideoShowsTheWaitingCardAndKeepsTheToolbar) {
  test_support::expectNoPlatformWords(*view);
  EXPECT_TRUE(view->waitingCard()->isVisible());
  EXPECT_EQ(view->waitingCard()->titleLabel()->text(), "Connected — waiting for video…");
  clock.advance(10);
  EXPECT_TRUE(view->isToolbarRevealed());
  EXPECT_TRUE(view->toolbar()->isVisible());
  EXPECT_TRUE(toolbarIsALocalControl());
  EXPECT_EQ(view->toolbar()->statusText(), "Connected");
}

TEST_F(RemoteSessionViewTest, WithVideoAndAStillPointerTheToolbarHides3_5SecondsLater) {
  withVideo();  // pinning ends now: the countdown starts again
  EXPECT_FALSE(view->waitingCard()->isVisible());
  EXPECT_EQ(view->toolbar()->statusText(), "Live");
  clock.advance(3.4);
  EXPECT_TRUE(view->isToolbarRevealed());
  EXPECT_TRUE(toolbarIsALocalControl());
  clock.advance(0.1);
  EXPECT_FALSE(view->isToolbarRevealed());
  EXPECT_FALSE(toolbarIsALocalControl());
  EXPECT_FALSE(view->cornerButton()->isVisible());  // not hidden by the user: no corner button
  clock.advance(0.2);  // the fade's length
  EXPECT_FALSE(view->toolbar()->isVisible());
  EXPECT_FALSE(toolbarIsALocalControl());
}

TEST_F(RemoteSessionViewTest, TheToolbarFadesAndLiftsOutAndBackIn) {
  withVideo();
  clock.advance(10);
  ASSERT_EQ(view->toolbarShown(), 0.0);
  ASSERT_FALSE(view->toolbar()->isVisible());
  const int inPlace = 12;  // TolvaneSpace::m from the top of the stage

  // Brought back: at once visible, a local control and taking the pointer, then fading in.
  view->pointerSampled(sampleAt(400, 300));
  EXPECT_TRUE(view->toolbar()->isVisible());
  EXPECT_TRUE(toolbarIsALocalControl());
  EXPECT_FALSE(view->toolbar()->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(view->toolbar()->y(), inPlace - 24);
  clock.advance(0.1);
  EXPECT_GT(view->toolbarShown(), 0.0);
  EXPECT_LT(view->toolbarShown(), 1.0);
  EXPECT_GT(view->toolbar()->y(), inPlace - 24);
  EXPECT_LT(view->toolbar()->y(), inPlace);
  EXPECT_TRUE(toolbarIsALocalControl()) << "its moving rectangle stays a local control";
  clock.advance(0.1);
  EXPECT_EQ(view->toolbarShown(), 1.0);
  EXPECT_EQ(view->toolbar()->y(), inPlace);
  EXPECT_FALSE(view->toolbar()->graphicsEffect()->isEnabled()) << "a resting toolbar draws without the effect";

  // Told to hide (3.5 s after the pointer last moved): at once no local control and click-through,
  // still on screen while it fades.
  clock.advance(3.3);
  EXPECT_FALSE(view->isToolbarRevealed());
  EXPECT_FALSE(toolbarIsALocalControl());
  EXPECT_TRUE(view->toolbar()->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_TRUE(view->toolbar()->isVisible());
  clock.advance(0.05);
  const qreal halfWay = view->toolbarShown();
  EXPECT_GT(halfWay, 0.0);
  EXPECT_LT(halfWay, 1.0);
  EXPECT_TRUE(view->toolbar()->isVisible());

  // Brought back half-way: it turns round from where it is and takes only the time left.
  view->pointerSampled(sampleAt(410, 300));
  EXPECT_TRUE(toolbarIsALocalControl());
  EXPECT_NEAR(view->toolbarShown(), halfWay, 1e-9);
  clock.advance(0.2 * (1.0 - halfWay) + 0.001);
  EXPECT_EQ(view->toolbarShown(), 1.0);
  EXPECT_TRUE(view->toolbar()->isVisible());
}

TEST_F(RemoteSessionViewTest, PointerMovementBringsTheToolbarBackAndRestartsTheCountdown) {
  withVideo();
  clock.advance(3.5);
  ASSERT_FALSE(view->isToolbarRevealed());
  view->pointerSampled(sampleAt(400, 300));
  EXPECT_TRUE(view->isToolbarRevealed());
  clock.advance(2);
  view->pointerSampled(sampleAt(401, 300));
  clock.advance(3);
  EXPECT_TRUE(view->isToolbarRevealed());
  view->pointerSampled(sampleAt(401, 300));  // the same point is no movement
  clock.advance(0.5);
  EXPECT_FALSE(view->isToolbarRevealed());
}

TEST_F(RemoteSessionViewTest, APointerInTheRevealBandPinsTheToolbar) {
  withVideo();
  view->pointerSampled(sampleAt(500, 55));
  clock.advance(20);
  EXPECT_TRUE(view->isToolbarRevealed());
  view->pointerSampled(sampleAt(500, 56));  // leaving the band starts the countdown
  clock.advance(3.5);
  EXPECT_FALSE(view->isToolbarRevealed());
  // Over a letterbox bar the remote screen reports no sample; the stage's own pointer position
  // still reveals and pins the toolbar.
  view->pointerAt(QPointF(30, 20));
  clock.advance(20);
  EXPECT_TRUE(view->isToolbarRevealed());
}

TEST_F(RemoteSessionViewTest, HiddenByTheUserOnlyTheCornerButtonBringsItBack) {
  withVideo();
  view->toolbar()->hideButton()->click();
  EXPECT_FALSE(view->isToolbarRevealed());
  EXPECT_TRUE(view->cornerButton()->isVisible());
  EXPECT_TRUE(regions().contains(QRectF(view->cornerButton()->geometry())));
  view->pointerSampled(sampleAt(300, 300));
  view->pointerSampled(sampleAt(300, 10));
  clock.advance(1);
  EXPECT_FALSE(view->isToolbarRevealed());

  view->cornerButton()->click();
  EXPECT_FALSE(view->state().toolbarHidden);
  EXPECT_TRUE(view->isToolbarRevealed());
  EXPECT_FALSE(regions().contains(QRectF(view->cornerButton()->geometry()))) << "leaving: no longer a local control";
  clock.advance(0.2);  // its fade
  EXPECT_FALSE(view->cornerButton()->isVisible());
  view->pointerSampled(sampleAt(300, 300));
  clock.advance(3.5);  // the countdown runs again
  EXPECT_FALSE(view->isToolbarRevealed());
}

TEST_F(RemoteSessionViewTest, ReconnectingForcesTheToolbarVisibleEvenWhenHidden) {
  withVideo();
  view->toolbar()->hideButton()->click();
  ASSERT_FALSE(view->isToolbarRevealed());
  SessionStageState state = view->state();
  state.reconnecting = true;
  view->setState(state);
  EXPECT_TRUE(view->isToolbarRevealed());
  EXPECT_TRUE(view->reconnectingCard()->isVisible());
  EXPECT_FALSE(regions().contains(QRectF(view->cornerButton()->geometry())));
  EXPECT_EQ(view->toolbar()->statusText(), "Reconnecting…");
  clock.advance(60);
  EXPECT_FALSE(view->cornerButton()->isVisible());
  EXPECT_TRUE(view->isToolbarRevealed());
  state.reconnecting = false;
  view->setState(state);
  clock.advance(3.4);  // pinning has ended: the countdown runs, then the user's choice holds again
  EXPECT_TRUE(view->isToolbarRevealed());
  clock.advance(0.1);
  EXPECT_FALSE(view->isToolbarRevealed());
  EXPECT_TRUE(view->cornerButton()->isVisible());
}

TEST_F(RemoteSessionViewTest, TheReconnectingCardAndTheCornerButtonFadeInAndOut) {
  withVideo();
  struct Fade {
    const char *name;
    QWidget *widget;
    std::function<qreal()> shown;
    std::function<void(bool)> want;
  };
  const Fade fades[] = {
      {"reconnecting card", view->reconnectingCard(), [this] { return view->reconnectingCardShown(); },
       [this](bool on) {
         SessionStageState state = view->state();
         state.reconnecting = on;
         view->setState(state);
       }},
      {"corner button", view->cornerButton(), [this] { return view->cornerButtonShown(); },
       [this](bool on) {
         SessionStageState state = view->state();
         state.toolbarHidden = on;
         view->setState(state);
       }},
  };
  for (const Fade &fade : fades) {
    SCOPED_TRACE(fade.name);
    ASSERT_FALSE(fade.widget->isVisible());
    fade.want(true);
    EXPECT_TRUE(fade.widget->isVisible());
    EXPECT_TRUE(regions().contains(QRectF(fade.widget->geometry()))) << "a local control from the start";
    clock.advance(0.1);  // half of the 0.2 s curve
    EXPECT_GT(fade.shown(), 0.1);
    EXPECT_LT(fade.shown(), 0.95);
    EXPECT_TRUE(fade.widget->graphicsEffect()->isEnabled()) << "drawn through the fade while it runs";
    clock.advance(0.11);
    EXPECT_EQ(fade.shown(), 1.0);
    EXPECT_FALSE(fade.widget->graphicsEffect()->isEnabled()) << "at rest it draws directly";

    fade.want(false);
    EXPECT_TRUE(fade.widget->isVisible()) << "still fading out";
    EXPECT_FALSE(regions().contains(QRectF(fade.widget->geometry()))) << "leaving: no longer a local control";
    clock.advance(0.1);
    EXPECT_GT(fade.shown(), 0.05);
    EXPECT_LT(fade.shown(), 0.9);
    clock.advance(0.11);
    EXPECT_EQ(fade.shown(), 0.0);
    EXPECT_FALSE(fade.widget->isVisible());
  }
}

// The reconnecting card promises a recovery only until the service said the other computer is not
// connected; then it says just that, the status line still reads "Reconnecting…". A card that fades
// out keeps the words it had; the next outage starts with the recovery again.
TEST_F(RemoteSessionViewTest, TheReconnectingCardSaysTheOtherComputerIsAwayOnceTheServiceSaidSo) {
  withVideo();
  const QString recovering = "The network wobbled. The session is still open and is recovering by itself.";
  const QString away = "The other computer is not connected to Tamberlowen right now.";
  const auto set = [this](bool reconnecting, bool peerAway) {
    SessionStageState state = view->state();
    state.reconnecting = reconnecting;
    state.peerAway = peerAway;
    view->setState(state);
  };
  struct Step {
    const char *name;
    bool reconnecting, peerAway;
    QString message;
  };
  const Step steps[] = {
      {"an outage", true, false, recovering},
      {"the service said the other computer is not connected", true, true, away},
      {"it is back with the service", true, false, recovering},
      {"away again", true, true, away},
      {"live again, the card fading out", false, false, away},
      {"the next outage", true, false, recovering},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.name);
    set(step.reconnecting, step.peerAway);
    EXPECT_TRUE(view->reconnectingCard()->isVisible());
    EXPECT_EQ(view->reconnectingCard()->titleLabel()->text(), "Reconnecting…");
    EXPECT_EQ(view->reconnectingCard()->messageLabel()->text(), step.message);
    if (step.reconnecting) {
      EXPECT_EQ(view->toolbar()->statusText(), "Reconnecting…");
    }
    clock.advance(0.3);  // past the card's fade
  }
}

// Without video the waiting card shows; once the session reconnects it gives way to the
// reconnecting card, stays away while that card fades out, and comes back once it is gone. With
// video it never comes back. At no moment do both cards show.
TEST_F(RemoteSessionViewTest, TheWaitingCardGivesWayToTheReconnectingCard) {
  const auto reconnect = [this](bool on) {
    SessionStageState state = view->state();
    state.reconnecting = on;
    view->setState(state);
  };
  const auto shown = [this] {
    return std::make_pair(view->waitingCard()->isVisible(), view->reconnectingCard()->isVisible());
  };
  using Shown = std::pair<bool, bool>;  // waiting card, reconnecting card
  EXPECT_EQ(shown(), Shown(true, false)) << "no video yet";
  reconnect(true);
  EXPECT_EQ(shown(), Shown(false, true)) << "reconnecting";
  clock.advance(1);
  EXPECT_EQ(shown(), Shown(false, true)) << "still reconnecting";
  reconnect(false);
  EXPECT_EQ(shown(), Shown(false, true)) << "the reconnecting card fading out";
  clock.advance(0.1);
  EXPECT_EQ(shown(), Shown(false, true)) << "half way out";
  clock.advance(0.11);
  EXPECT_EQ(shown(), Shown(true, false)) << "faded out, still no video";
  reconnect(true);
  clock.advance(1);
  withVideo();
  reconnect(false);
  clock.advance(0.3);
  EXPECT_EQ(shown(), Shown(false, false)) << "with video";
}

TEST_F(RemoteSessionViewTest, TheCardsSentencesFitAtTheSmallestWindow) {
  enum class Card { waiting, recovering, away };
  for (const Card shown : {Card::waiting, Card::recovering, Card::away}) {
    const char *name = shown == Card::waiting ? "waiting" : shown == Card::recovering ? "recovering" : "away";
    SCOPED_TRACE(name);
    SessionStageState state = view->state();
    state.reconnecting = shown != Card::waiting;
    state.peerAway = shown == Card::away;
    view->setState(state);
    clock.advance(1);
    TolvaneDesign::StageOverlayCard *card = shown == Card::waiting ? view->waitingCard() : view->reconnectingCard();
    for (const QSize size : {QSize(720, 520), QSize(RemoteSessionView::minimumWidth, RemoteSessionView::minimumHeight),
                             QSize(1024, 700)}) {
      view->resize(size);
      QCoreApplication::processEvents();
      // TAMBERLOWEN_TEST_IMAGES=FOLDER keeps the stage to look at.
      if (const QString folder = qEnvironmentVariable("TAMBERLOWEN_TEST_IMAGES"); !folder.isEmpty())
        view->grab().save(
            QDir(folder).filePath(QString("session-cards-%1x%2-%3.png").arg(size.width()).arg(size.height()).arg(name)));
      {
        SCOPED_TRACE(card->objectName().toStdString() + " at " + std::to_string(size.width()));
        ASSERT_TRUE(card->isVisible());
        EXPECT_TRUE(view->stage()->rect().contains(card->geometry()));
        for (TolvaneDesign::TolvaneLabel *label : {card->titleLabel(), card->messageLabel()}) {
          EXPECT_TRUE(card->rect().contains(label->geometry())) << label->text().toStdString();
          const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, label->contentsRect().width(), 10000),
                                                                 Qt::TextWordWrap | Qt::AlignHCenter, label->text());
          EXPECT_LE(needed.height(), label->contentsRect().height()) << label->text().toStdString();
          EXPECT_LE(needed.width(), label->contentsRect().width()) << label->text().toStdString();
        }
      }
    }
  }
}

// Whatever the name and the window's width, the toolbar is as wide as its contents need (after a
// name changes as well as after a resize), so its label and buttons are never cut, and it stays
// inside the stage.
TEST_F(RemoteSessionViewTest, TheToolbarIsAsWideAsItsContentsForEveryNameAndWidth) {
  const QString names[] = {"Studio", "Studio Workstation by the Door", "A", "Studio"};
  for (const QSize size : {QSize(1024, 700), QSize(720, 520), QSize(RemoteSessionView::minimumWidth, 520)}) {
    view->resize(size);
    for (const QString &name : names) {
      SCOPED_TRACE(name.toStdString() + " at " + std::to_string(size.width()));
      SessionStageState state = view->state();
      state.otherComputerLabel = name;
      view->setState(state);
      QCoreApplication::processEvents();
      SessionToolbar *toolbar = view->toolbar();
      EXPECT_TRUE(view->stage()->rect().contains(toolbar->geometry()));
      for (QWidget *child : toolbar->findChildren<QWidget *>()) {
        if (!child->isVisibleTo(toolbar) || child->sizeHint().width() <= 0) continue;
        EXPECT_GE(child->width(), child->sizeHint().width()) << child->objectName().toStdString();
        EXPECT_TRUE(toolbar->rect().contains(QRect(child->mapTo(toolbar, QPoint(0, 0)), child->size())))
            << child->objectName().toStdString();
      }
    }
  }
}

TEST_F(RemoteSessionViewTest, KeyboardCaptureShowsTheFrameThatLetsClicksThrough) {
  EXPECT_FALSE(view->captureFrame()->isVisible());
  SessionStageState state = view->state();
  state.keyboardCaptureActive = true;
  view->setState(state);
  EXPECT_TRUE(view->captureFrame()->isVisible());
  EXPECT_TRUE(view->captureFrame()->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_TRUE(view->toolbar()->captureButton()->isActive());
  EXPECT_EQ(view->toolbar()->captureButton()->text(), "Send shortcuts to Studio");
  EXPECT_EQ(view->toolbar()->captureButton()->toolTip(),
            "Super+Space, Super+Tab and other shortcuts go to the remote computer. Press Ctrl+Alt+Super+K to stop.");
  test_support::expectNoPlatformWords(*view);
}

TEST_F(RemoteSessionViewTest, TheStageNeverLaysOutSmallerThan640By420) {
  EXPECT_EQ(view->minimumSize(), QSize(640, 420));
}

TEST_F(RemoteSessionViewTest, DisconnectAndTheEndChordEndTheSession) {
  view->toolbar()->disconnectButton()->click();
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(view->toolbar()->disconnectButton()->toolTip(), "End the session (Ctrl+Alt+Super+Q)");
}

TEST_F(RemoteSessionViewTest, ThePaletteListsEightGesturesAndSendsTheClickedOne) {
  GesturePalette *palette = view->palette();
  ASSERT_EQ(palette->rows().size(), 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(palette->rows()[i]->gesture(), farhand::GestureCatalog::palette[size_t(i)]);
  EXPECT_FALSE(palette->panel()->isVisible());
  EXPECT_TRUE(regions().contains(QRectF(palette->toggleButton()->geometry().translated(palette->pos()))));
  palette->toggleButton()->click();
  clock.advance(0.2);
  EXPECT_TRUE(palette->panel()->isVisible());
  EXPECT_TRUE(regions().contains(QRectF(palette->panel()->mapTo(view->stage(), QPoint(0, 0)), palette->panel()->size())));
  palette->rows()[4]->click();
  EXPECT_EQ(gestures, (std::vector<GestureName>{GestureName::spotlight}));
  // The open palette, its rows and their help, in words of this platform.
  test_support::expectNoPlatformWords(*view);
}

TEST_F(RemoteSessionViewTest, ClicksInThePalettesMarginReachTheRemoteScreen) {
  withVideo();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  // Counts the presses and releases the remote screen's own widget receives.
  struct Counter : QObject {
    int presses = 0;
    int releases = 0;
    bool eventFilter(QObject *, QEvent *event) override {
      if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) ++presses;
      if (event->type() == QEvent::MouseButtonRelease) ++releases;
      return false;
    }
  } counter;
  view->remoteScreen()->screen().installEventFilter(&counter);
  GesturePalette *palette = view->palette();
  // Through the window, as the window system delivers a click: Qt finds the widget under it.
  const auto clickAt = [&](QPoint inPalette) {
    QTest::mouseClick(view->windowHandle(), Qt::LeftButton, {}, palette->mapTo(view.get(), inPalette));
    QCoreApplication::processEvents();
    QTest::qWait(0);
  };
  struct Case {
    const char *name;
    std::function<QPoint()> point;
  };
  const std::vector<Case> margins = {
      {"left of the button", [&] { return QPoint(4, palette->height() - 36); }},
      {"below the button", [&] { return QPoint(palette->width() - 36, palette->height() - 3); }},
      {"above the button", [&] { return QPoint(palette->width() - 36, 3); }},
      {"the button's square corner, outside its circle",
       [&] { return palette->toggleButton()->geometry().topLeft() + QPoint(1, 1); }},
  };
  for (const auto &c : margins) {
    SCOPED_TRACE(c.name);
    const int presses = counter.presses;
    const int releases = counter.releases;
    clickAt(c.point());
    EXPECT_EQ(counter.presses, presses + 1);
    EXPECT_EQ(counter.releases, releases + 1);
    EXPECT_FALSE(palette->isExpanded());
  }

  // The button itself is a local control: it opens the panel and the remote screen gets nothing.
  const int presses = counter.presses;
  clickAt(palette->toggleButton()->geometry().center());
  EXPECT_TRUE(palette->isExpanded());
  clock.advance(0.2);
  EXPECT_EQ(counter.presses, presses);
  // Open, the margin left of the panel still reaches the remote screen; the panel's own padding not.
  const QRect panel(palette->panel()->mapTo(palette, QPoint(0, 0)), palette->panel()->size());
  clickAt(QPoint(panel.left() - 6, panel.center().y()));
  EXPECT_EQ(counter.presses, presses + 1);
  clickAt(QPoint(panel.center().x(), panel.top() + 2));
  EXPECT_EQ(counter.presses, presses + 1);
  EXPECT_TRUE(gestures.empty());
}

TEST_F(RemoteSessionViewTest, ThePanelMovesInFromTheTrailingEdgeAndOutAgain) {
  GesturePalette *palette = view->palette();
  const QRect closed = palette->geometry();
  palette->toggleButton()->click();
  // The palette grows at once (its corner stays put) and the panel starts out past the edge.
  EXPECT_EQ(palette->geometry().bottomRight(), closed.bottomRight());
  EXPECT_GT(palette->height(), closed.height());
  EXPECT_TRUE(palette->panel()->isVisible());
  const auto panelLeft = [&] { return palette->panel()->mapTo(view->stage(), QPoint(0, 0)).x(); };
  const int inPlace = view->stage()->width() - 16 - GesturePalette::panelWidth;
  EXPECT_GE(panelLeft(), view->stage()->width()) << "starts beyond the trailing edge";
  EXPECT_EQ(palette->panelShown(), 0.0);
  clock.advance(0.1);
  EXPECT_GT(palette->panelShown(), 0.0);
  EXPECT_LT(palette->panelShown(), 1.0);
  EXPECT_GT(panelLeft(), inPlace);
  EXPECT_LT(panelLeft(), view->stage()->width());
  clock.advance(0.1);
  EXPECT_EQ(palette->panelShown(), 1.0);
  EXPECT_EQ(panelLeft(), inPlace);

  // Closing: the toggle turns at once, the panel leaves the same way and stays a local control
  // until it is gone; then the palette shrinks back to its button.
  palette->toggleButton()->click();
  EXPECT_FALSE(palette->isExpanded());
  EXPECT_EQ(palette->toggleButton()->toolTip(),
            "Gesture palette — Overview, Run a Command, Show Applications and more, performed on the other computer");
  clock.advance(0.1);
  EXPECT_TRUE(palette->panel()->isVisible());
  EXPECT_GT(panelLeft(), inPlace);
  EXPECT_TRUE(regions().contains(QRectF(palette->panel()->mapTo(view->stage(), QPoint(0, 0)), palette->panel()->size())));
  clock.advance(0.1);
  EXPECT_FALSE(palette->panel()->isVisible());
  EXPECT_EQ(palette->geometry(), closed);
}

TEST(GesturePaletteHelp, RowsSayWhatTheySendOnTheOtherComputer) {
  struct Row {
    GestureName gesture;
    QString name;
    QString help;
  };
  const std::vector<Row> rows{
      {GestureName::missionControl, "Overview", "Sends Super on the other computer."},
      {GestureName::appExpose, "Windows of This App", "Sends Alt-` on the other computer."},
      {GestureName::showDesktop, "Show Desktop", "Sends Super-D on the other computer."},
      {GestureName::launchpad, "Show Applications", "Sends Super-A on the other computer."},
      {GestureName::spotlight, "Run a Command", "Sends Alt-F2 on the other computer."},
      {GestureName::appSwitcher, "Switch Applications", "Sends Alt-Tab on the other computer."},
      {GestureName::screenshotRegion, "Screenshot", "Sends Print on the other computer."},
      {GestureName::forceQuit, "Close Window", "Sends Alt-F4 on the other computer."},
  };
  ASSERT_EQ(rows.size(), farhand::GestureCatalog::palette.size());
  for (std::size_t index = 0; index < rows.size(); ++index) {
    EXPECT_EQ(farhand::GestureCatalog::palette[index], rows[index].gesture);
    EXPECT_EQ(QString::fromUtf8(farhand::displayName(rows[index].gesture)), rows[index].name);
    EXPECT_EQ(GesturePalette::help(rows[index].gesture), rows[index].help);
  }
  EXPECT_EQ(GesturePalette::help(GestureName::lockScreen), "Sends Super-L on the other computer.");
  // Every key a gesture sends has a name, so no help says "key N".
  for (GestureName gesture : farhand::allGestureNames)
    EXPECT_FALSE(GesturePalette::help(gesture).contains("key "));
  // The function modifier has no key on the host: it is not named.
  farhand::KeyCombo every{7, farhand::KeyModifiers::fromRaw(1 | 2 | 4 | 8 | 32), std::nullopt};
  EXPECT_EQ(GesturePalette::describe(every), "Control-Alt-Shift-Super-key 7");
}

TEST(SessionToolbarStatusLine, FollowsReconnectingDiagnosticsDisplayAndVideo) {
  const auto display = [](std::int64_t w, std::int64_t h, double scale) {
    return std::optional<farhand::DisplayInfoPayload>(farhand::DisplayInfoPayload{w, h, scale});
  };
  struct Case {
    bool reconnecting;
    bool diagnostics;
    std::optional<farhand::DisplayInfoPayload> remote;
    QSizeF video;
    QString line;
  };
  const std::vector<Case> cases{
      {true, true, display(2560, 1440, 2), {1280, 720}, "Reconnecting…"},
      {false, false, display(2560, 1440, 2), {1280, 720}, "Live"},
      {false, false, std::nullopt, {0, 0}, "Connected"},
      {false, true, display(2560, 1440, 2), {1280, 720}, "Live — remote display 2560×1440 @2x"},
      {false, true, display(2880, 1800, 1.5), {1280, 720}, "Live — remote display 2880×1800 @1.5x"},
      {false, true, display(2560, 1440, 0.1), {1279.9, 719.5}, "Live — 1279×719"},
      {false, true, std::nullopt, {0, 0}, "Connected"},
  };
  for (const Case &c : cases) {
    SessionStageState state;
    state.reconnecting = c.reconnecting;
    state.diagnostics = c.diagnostics;
    state.remoteDisplay = c.remote;
    EXPECT_EQ(SessionToolbar::statusLine(state, c.video), c.line);
  }
}

TEST(SessionToolbarCaptureHelp, ProblemThenActiveThenOffer) {
  SessionStageState state;
  state.otherComputerLabel = "Studio";
  EXPECT_EQ(SessionToolbar::captureHelp(state),
            "Send shortcuts like Super+Space and Super+Tab to Studio instead of this computer. Ctrl+Alt+Super+K turns "
            "this on and off.");
  state.keyboardCaptureProblem = "Shortcuts cannot be sent to the other computer right now.";
  state.keyboardCaptureActive = true;
  EXPECT_EQ(SessionToolbar::captureHelp(state), "Shortcuts cannot be sent to the other computer right now.");
}

}  // namespace
}  // namespace FarHand
