// The remote-screen view under offscreen Qt (QT_QPA_PLATFORM=offscreen), driven through the window
// system as a user would: presses and releases enter through QGuiApplication (so implicit grabs
// and double-click detection are Qt's own), and the pointer moves with QCursor::setPos, which the
// offscreen platform turns into a real move event and which the view reads back when it refreshes
// ownership. Wheel events go to the view directly.
#include <gtest/gtest.h>

#include <QCursor>
#include <QDir>
#include <QMenu>
#include <QWheelEvent>
#include <QWindow>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CoordinatorTestRig.h"
#include "FarHandCore/Input/CursorGlyph.h"
#include "FarHandCore/Input/RemoteCursorLayer.h"
#include "FarHandCore/Input/RemoteScreenView.h"
#include "QtTestLoop.h"
#include "TestWidgetApplication.h"

// Qt's own entry for synthesised window-system mouse input (the one its test library uses):
// delivered at once, with the given timestamp.
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow *window, const QPointF &local, const QPointF &global,
                                      Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type,
                                      Qt::KeyboardModifiers mods, int timestamp);

namespace farhand {
namespace {

using farhand::testing::runUntil;
using namespace std::chrono_literals;

void settle() {
  for (int i = 0; i < 5; ++i)
    QCoreApplication::processEvents();
}

// One outbound input as text: the message type and what it carries.
std::string describe(const OutboundInput &input) {
  std::ostringstream out;
  out << input.messageType();
  std::visit(
      [&](const auto &value) {
        using Value = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Value, OutboundInput::Move>) {
          out << " " << value.x << "," << value.y;
        } else if constexpr (std::is_same_v<Value, OutboundInput::Down> || std::is_same_v<Value, OutboundInput::Up> ||
                             std::is_same_v<Value, OutboundInput::Drag>) {
          out << " " << value.payload.button << " " << value.payload.x << "," << value.payload.y;
        } else if constexpr (std::is_same_v<Value, OutboundInput::Scroll>) {
          out << " " << value.payload.dx << "," << value.payload.dy << " " << value.payload.phase;
        }
      },
      input.value);
  return out.str();
}

class FakeSession : public RemoteScreenSession {
 public:
  FakeSession() {
    sender.setSend([this](const OutboundInput &input) { sent.push_back(describe(input)); });
  }

  TolvaneCore::SessionRole role() const override { return sessionRole; }
  std::optional<DisplayInfoPayload> remoteDisplay() const override { return display; }
  CursorShape remoteCursorShape() const override { return shape; }
  std::shared_ptr<RemoteVideoTrack> remoteVideoTrack() const override { return track; }
  std::optional<std::string> sessionID() const override { return id; }
  RemoteInputSender &inputSender() override { return sender; }

  void publish() { emit changed(); }

  TolvaneCore::SessionRole sessionRole = TolvaneCore::SessionRole::Controller;
  std::optional<DisplayInfoPayload> display;
  CursorShape shape = CursorShape::arrow;
  std::shared_ptr<RemoteVideoTrack> track;
  std::optional<std::string> id = "session-1";
  RemoteInputSender sender;
  std::vector<std::string> sent;
};

// A frame of one colour (full-range NV12).
std::shared_ptr<PixelBuffer> solidFrame(int width, int height, std::uint8_t luma, std::uint8_t cb, std::uint8_t cr) {
  auto frame = std::make_shared<PixelBuffer>(width, height);
  for (int row = 0; row < frame->height(); ++row) {
    std::fill_n(frame->lumaData() + row * frame->lumaStride(), frame->width(), luma);
  }
  for (int row = 0; row < frame->chromaHeight(); ++row) {
    std::uint8_t *line = frame->chromaData() + row * frame->chromaStride();
    for (int column = 0; column < frame->chromaWidth(); ++column) {
      line[2 * column] = cb;
      line[2 * column + 1] = cr;
    }
  }
  return frame;
}

void deliverOnDecoderThread(RemoteVideoTrack &track, const std::shared_ptr<PixelBuffer> &frame) {
  std::thread decoder([&] { track.deliver(VideoFrame(frame, 1)); });
  decoder.join();
}

// The view is a 400 × 325 window at (100, 100); the host's display is 1600 × 900, so the picture
// is 400 × 225 at y 50 with bars of 50 above and below, and one view point is 4 remote pixels.
// Points on the picture: (80, 95) is (0.2, 0.2), (200, 140) is (0.5, 0.4), (240, 185) is
// (0.6, 0.6). The pointer only moves by whole pixels.
class RemoteScreenViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::testWidgetApplication();
    session.display = DisplayInfoPayload{1600, 900, 2};
    session.track = std::make_shared<RemoteVideoTrack>("0", "stream");
    session.track->setEnabled(true);
    view = std::make_unique<RemoteScreenView>(&session, false, LocalControlRegions(), nullptr, nullptr);
    view->setGeometry(100, 100, 400, 325);
    view->show();
    view->activateWindow();
    ASSERT_TRUE(runUntil([&] { return windowActive(); }, 10s));
    deliverOnDecoderThread(*session.track, solidFrame(32, 18, 120, 200, 60));
    ASSERT_TRUE(runUntil([&] { return screen().videoSize() == QSizeF(32, 18); }, 10s));
    // Every test starts with the pointer in a corner of the bar above the picture (where it is
    // not reported), so that its first move is a move for Qt too.
    moveTo({1, 1});
    // Keep every pointer event the view reports, then pass it on to the session's binding.
    auto bound = screen().onPointerEvent;
    screen().onPointerEvent = [this, bound](const RemotePointerEvent &event) {
      events.push_back(event);
      if (bound) bound(event);
    };
  }

  void TearDown() override {
    ASSERT_EQ(buttons, Qt::NoButton) << "a test left a button down";
    view.reset();
    settle();
  }

  RemoteScreenNSView &screen() { return view->screen(); }
  QWindow *window() { return view->windowHandle(); }
  QPointF global(QPointF local) { return screen().mapToGlobal(local); }

  // Moves the system pointer; the platform reports it as a move (or, with a button down, a drag).
  void moveTo(QPointF local) {
    QCursor::setPos(global(local).toPoint());
    settle();
  }

  void mouse(QEvent::Type type, QPointF local, Qt::MouseButton button, int timestamp,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    if (QCursor::pos() != global(local).toPoint()) moveTo(local);
    if (type == QEvent::MouseButtonPress) buttons |= button;
    if (type == QEvent::MouseButtonRelease) buttons &= ~Qt::MouseButtons(button);
    qt_handleMouseEvent(window(), screen().mapTo(view.get(), local), global(local), buttons, button, type, modifiers,
                        timestamp);
    settle();
  }
  void press(QPointF local, Qt::MouseButton button = Qt::LeftButton, int timestamp = nextTimestamp(),
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    mouse(QEvent::MouseButtonPress, local, button, timestamp, modifiers);
  }
  void release(QPointF local, Qt::MouseButton button = Qt::LeftButton, int timestamp = nextTimestamp(),
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    mouse(QEvent::MouseButtonRelease, local, button, timestamp, modifiers);
  }
  // Far enough apart that no two presses make a double click unless a test says so.
  static int nextTimestamp() {
    static int timestamp = 100000;
    return timestamp += 10000;
  }

  void wheel(QPointF local, QPoint pixelDelta, QPoint angleDelta, Qt::ScrollPhase phase) {
    QWheelEvent event(local, global(local), pixelDelta, angleDelta, buttons, Qt::NoModifier, phase, false);
    QCoreApplication::sendEvent(&screen(), &event);
  }

  // As the view judges it: the focused window and an active application.
  bool windowActive() const {
    return QGuiApplication::focusWindow() == view->windowHandle() &&
           QGuiApplication::applicationState() == Qt::ApplicationActive;
  }

  bool systemPointerHidden() const {
    return QGuiApplication::overrideCursor() != nullptr &&
           QGuiApplication::overrideCursor()->shape() == Qt::BlankCursor;
  }

  FakeSession session;
  std::unique_ptr<RemoteScreenView> view;
  std::vector<RemotePointerEvent> events;
  Qt::MouseButtons buttons;
};

using Messages = std::vector<std::string>;

const QPointF kFifth(80, 95);          // (0.2, 0.2)
const QPointF kMiddle(200, 140);       // (0.5, 0.4)
const QPointF kThreeFifths(240, 185);  // (0.6, 0.6)
const QPointF kTopBar(200, 10);        // clamps onto (0.5, 0)

TEST_F(RemoteScreenViewTest, PressDragAndReleaseBecomeInputMessages) {
  moveTo(kFifth);
  press(kFifth);
  moveTo(kMiddle);
  moveTo(kTopBar);  // a held button's drag goes on in the bar, clamped onto the picture's edge
  release(kTopBar);
  moveTo(kThreeFifths);
  press(kThreeFifths, Qt::RightButton);
  release(kThreeFifths, Qt::RightButton);
  EXPECT_EQ(session.sent,
            (Messages{"mouse_move 0.2,0.2", "mouse_down 0 0.2,0.2", "mouse_drag 0 0.5,0.4", "mouse_drag 0 0.5,0",
                      "mouse_up 0 0.5,0", "mouse_move 0.6,0.6", "mouse_down 1 0.6,0.6", "mouse_up 1 0.6,0.6"}));
  EXPECT_TRUE(session.sender.heldButtons().empty());
  EXPECT_TRUE(screen().heldButtons().empty());
}

TEST_F(RemoteScreenViewTest, WheelStepsBecomeScrollsInRemotePixels) {
  struct Case {
    const char *name;
    QPoint pixelDelta;
    QPoint angleDelta;
    Qt::ScrollPhase phase;
    const char *sent;  // nullptr: dropped
  };
  // One wheel click (120 eighths of a degree) is 40 view pixels, 160 remote pixels.
  const std::vector<Case> cases{
      {"wheel click", {}, {0, 120}, Qt::NoScrollPhase, "scroll 0,160 changed"},
      {"horizontal half click", {}, {-60, 0}, Qt::NoScrollPhase, "scroll -80,0 changed"},
      {"pixel deltas win", {3, -5}, {0, 120}, Qt::ScrollBegin, "scroll 12,-20 begin"},
      {"update", {0, 2}, {}, Qt::ScrollUpdate, "scroll 0,8 changed"},
      {"momentum", {0, 1}, {}, Qt::ScrollMomentum, "scroll 0,4 momentum"},
      {"end after momentum", {}, {}, Qt::ScrollEnd, "scroll 0,0 end"},
      {"empty step", {}, {}, Qt::NoScrollPhase, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    session.sent.clear();
    wheel(kMiddle, c.pixelDelta, c.angleDelta, c.phase);
    EXPECT_EQ(session.sent, c.sent ? Messages{c.sent} : Messages{});
  }
  // With nothing held a wheel step in the bars is reported onto the picture's edge.
  session.sent.clear();
  wheel({200, 300}, {}, {0, -120}, Qt::NoScrollPhase);
  EXPECT_EQ(session.sent, Messages{"scroll 0,-160 changed"});
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().sample.normalized, QPointF(0.5, 1));
}

TEST_F(RemoteScreenViewTest, CountsClicksAndCarriesModifiers) {
  moveTo(kMiddle);
  session.sent.clear();
  events.clear();
  press(kMiddle, Qt::LeftButton, 1000, Qt::ShiftModifier | Qt::MetaModifier);
  release(kMiddle, Qt::LeftButton, 1050, Qt::ControlModifier | Qt::AltModifier);
  press(kMiddle, Qt::LeftButton, 1150);
  release(kMiddle, Qt::LeftButton, 1200);
  press(kMiddle, Qt::LeftButton, 1300);
  release(kMiddle, Qt::LeftButton, 1350);
  press(kMiddle, Qt::LeftButton, 5000);  // too late: a new series
  release(kMiddle, Qt::LeftButton, 5050);
  press(kMiddle, Qt::RightButton, 5100);  // another button: a new series
  release(kMiddle, Qt::RightButton, 5150);

  struct Seen {
    PointerEventKind kind;
    MouseButton button;
    int clickCount;
    bool operator==(const Seen &) const = default;
  };
  std::vector<Seen> seen;
  for (const RemotePointerEvent &event : events)
    seen.push_back({event.kind, event.button, event.clickCount});
  using K = PointerEventKind;
  using B = MouseButton;
  EXPECT_EQ(seen, (std::vector<Seen>{{K::down, B::left, 1},
                                     {K::up, B::left, 1},
                                     {K::down, B::left, 2},
                                     {K::up, B::left, 2},
                                     {K::down, B::left, 3},
                                     {K::up, B::left, 3},
                                     {K::down, B::left, 1},
                                     {K::up, B::left, 1},
                                     {K::down, B::right, 1},
                                     {K::up, B::right, 1}}));
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0].modifiers.rawValue, KeyModifiers::shift | KeyModifiers::command);
  EXPECT_EQ(events[1].modifiers.rawValue, KeyModifiers::control | KeyModifiers::option);
  // Neither reaches the wire: each click is a plain down and up.
  ASSERT_EQ(session.sent.size(), 10u);
  EXPECT_EQ(session.sent[2], "mouse_down 0 0.5,0.4");
}

TEST_F(RemoteScreenViewTest, LetterboxPressIsRememberedAndItsReleaseReportedClamped) {
  struct Case {
    const char *name;
    QPointF releaseAt;
    Messages sent;
  };
  const std::vector<Case> cases{
      {"released in the bar", kTopBar, {"mouse_up 0 0.5,0"}},
      {"released on the picture", kMiddle, {"mouse_drag 0 0.5,0.4", "mouse_up 0 0.5,0.4"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    moveTo(kTopBar);
    session.sent.clear();
    press(kTopBar);
    EXPECT_EQ(session.sent, Messages{});
    EXPECT_EQ(screen().heldButtons(), std::set<MouseButton>{MouseButton::left});
    release(c.releaseAt);
    EXPECT_EQ(session.sent, c.sent);
    EXPECT_TRUE(screen().heldButtons().empty());
  }
}

TEST_F(RemoteScreenViewTest, PressOverALocalControlSendsNothing) {
  // A toolbar over the top left of the picture.
  view->setLocalControlRegions(LocalControlRegions({QRectF(0, 50, 100, 50)}));
  moveTo({50, 60});
  press({50, 60});
  moveTo(kMiddle);
  release(kMiddle);
  EXPECT_EQ(session.sent, Messages{});
  EXPECT_TRUE(screen().heldButtons().empty());
  // A move over the control is the local pointer's too.
  moveTo({60, 60});
  EXPECT_EQ(session.sent, Messages{});
  EXPECT_EQ(screen().ownership().owner(), CursorOwner::local);
  EXPECT_FALSE(screen().cursorLayer().isVisible());
  // A drag that began on the picture goes on over the control.
  moveTo(kMiddle);
  press(kMiddle);
  moveTo(kFifth);
  release(kFifth);
  EXPECT_EQ(session.sent,
            (Messages{"mouse_move 0.5,0.4", "mouse_down 0 0.5,0.4", "mouse_drag 0 0.2,0.2", "mouse_up 0 0.2,0.2"}));
}

TEST_F(RemoteScreenViewTest, DeactivatingWhileHeldSendsOneResetAndNoLaterUp) {
  moveTo(kMiddle);
  press(kMiddle);
  EXPECT_TRUE(systemPointerHidden());
  QWidget other;
  other.setGeometry(700, 100, 100, 100);
  other.show();
  other.activateWindow();
  ASSERT_TRUE(runUntil([&] { return other.isActiveWindow(); }, 10s));
  settle();
  release(kMiddle);
  moveTo(kFifth);  // and an inactive window does not move the host's pointer
  EXPECT_EQ(session.sent, (Messages{"mouse_move 0.5,0.4", "mouse_down 0 0.5,0.4", "input_reset"}));
  EXPECT_EQ(screen().ownership().owner(), CursorOwner::local);
  EXPECT_FALSE(systemPointerHidden());
}

TEST_F(RemoteScreenViewTest, OpenMenuKeepsThePointerLocal) {
  moveTo(kMiddle);
  EXPECT_EQ(screen().ownership().owner(), CursorOwner::remote);
  session.sent.clear();
  QMenu menu;
  menu.addAction("Item");
  menu.popup(QPoint(900, 900));
  ASSERT_TRUE(runUntil([&] { return screen().isMenuTracking(); }, 10s));
  EXPECT_EQ(screen().ownership().owner(), CursorOwner::local);
  // Qt hands presses to an open popup first; should one reach the view, it is not taken.
  QMouseEvent down(QEvent::MouseButtonPress, kMiddle, global(kMiddle), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&screen(), &down);
  QMouseEvent up(QEvent::MouseButtonRelease, kMiddle, global(kMiddle), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&screen(), &up);
  EXPECT_EQ(session.sent, Messages{});
  menu.hide();
  ASSERT_TRUE(runUntil([&] { return !screen().isMenuTracking(); }, 10s));
  view->activateWindow();
  ASSERT_TRUE(runUntil([&] { return windowActive(); }, 10s));
  session.sent.clear();
  moveTo(kFifth);
  EXPECT_EQ(screen().ownership().owner(), CursorOwner::remote);
  EXPECT_EQ(session.sent, Messages{"mouse_move 0.2,0.2"});
}

TEST_F(RemoteScreenViewTest, HostRoleDropsPointerEvents) {
  session.sessionRole = TolvaneCore::SessionRole::Host;
  moveTo(kMiddle);
  press(kMiddle);
  release(kMiddle);
  EXPECT_EQ(session.sent, Messages{});
  EXPECT_EQ(events.size(), 3u);  // the view still reports them
}

TEST_F(RemoteScreenViewTest, DrawnPointerFollowsOwnership) {
  moveTo(kMiddle);
  EXPECT_EQ(screen().ownership().owner(), CursorOwner::remote);
  EXPECT_TRUE(systemPointerHidden());
  EXPECT_TRUE(screen().cursorLayer().isVisible());
  EXPECT_EQ(screen().cursorLayer().position(), kMiddle);
  moveTo(kTopBar);  // the bars belong to the local pointer
  EXPECT_EQ(screen().ownership().owner(), CursorOwner::local);
  EXPECT_FALSE(systemPointerHidden());
  EXPECT_FALSE(screen().cursorLayer().isVisible());
  moveTo(kThreeFifths);
  EXPECT_TRUE(screen().cursorLayer().isVisible());
  // The host's shape arrives; the same shape again keeps the outline.
  session.shape = CursorShape::iBeam;
  session.publish();
  EXPECT_EQ(screen().cursorShape(), CursorShape::iBeam);
  EXPECT_EQ(screen().cursorLayer().path(), CursorGlyph::iBeam());
  session.shape = CursorShape::iBeam;
  session.publish();
  EXPECT_EQ(screen().cursorLayer().path(), CursorGlyph::iBeam());
  // Relinquishing shows the system pointer again.
  screen().relinquishPointer();
  EXPECT_FALSE(systemPointerHidden());
  EXPECT_FALSE(screen().cursorLayer().isVisible());
}

TEST_F(RemoteScreenViewTest, AttachingAnotherSessionsTrackStartsOverWithoutAPicture) {
  RemoteVideoLayer *layer = screen().renderer().displayLayer();
  EXPECT_TRUE(layer->isVisible());
  EXPECT_EQ(layer->geometry(), QRect(0, 50, 400, 225));
  EXPECT_TRUE(screen().showsPicture());
  // The same track again changes nothing.
  session.publish();
  EXPECT_EQ(screen().videoSize(), QSizeF(32, 18));
  EXPECT_EQ(screen().renderer().renderedFrames(), 1);

  const std::shared_ptr<RemoteVideoTrack> first = session.track;
  auto second = std::make_shared<RemoteVideoTrack>("1", "stream");
  second->setEnabled(true);
  session.track = second;
  session.id = "session-2";
  session.publish();
  EXPECT_EQ(screen().videoSize(), QSizeF(0, 0));
  EXPECT_EQ(screen().renderer().renderedFrames(), 0);
  EXPECT_FALSE(layer->isVisible());
  EXPECT_FALSE(screen().showsPicture());
  EXPECT_EQ(screen().pictureClears(), 1);
  EXPECT_EQ(screen().property("picture").toString(), QStringLiteral("none"));
  EXPECT_EQ(screen().property("pictureClears").toInt(), 1);
  moveTo(kMiddle);
  EXPECT_EQ(screen().ownership().owner(), CursorOwner::local);  // no picture yet
  // The old track no longer reaches the renderer; the new one does.
  deliverOnDecoderThread(*first, solidFrame(8, 8, 90, 128, 128));
  settle();
  EXPECT_EQ(screen().videoSize(), QSizeF(0, 0));
  deliverOnDecoderThread(*second, solidFrame(16, 16, 90, 128, 128));
  ASSERT_TRUE(runUntil([&] { return screen().videoSize() == QSizeF(16, 16); }, 10s));
  EXPECT_TRUE(layer->isVisible());
}

// A session's ICE restart builds a fresh connection: its track goes (none while the connection is
// built) and a new one comes. The last picture stays on show through that, at its size and with
// the pointer still the host's, until the new track's first frame replaces it; the old track no
// longer reaches the screen. The session's end clears the picture, once.
TEST_F(RemoteScreenViewTest, ARestartsNewTrackKeepsThePictureUntilItsFirstFrame) {
  RemoteVideoLayer *layer = screen().renderer().displayLayer();
  // Away from the host's arrow, drawn where the pointer rests (kMiddle).
  const auto pictureColour = [&] {
    return view->grab().toImage().pixelColor(screen().mapTo(view.get(), kFifth.toPoint()));
  };
  const QColor before = pictureColour();
  ASSERT_GT(before.green(), 60) << "the first picture is not on show";
  moveTo(kMiddle);
  ASSERT_EQ(screen().ownership().owner(), CursorOwner::remote);

  const std::shared_ptr<RemoteVideoTrack> first = session.track;
  session.track = nullptr;
  session.publish();
  auto second = std::make_shared<RemoteVideoTrack>("1", "stream");
  second->setEnabled(true);
  for (const auto &track : {std::shared_ptr<RemoteVideoTrack>(), second}) {
    SCOPED_TRACE(track ? "the new track, before its first frame" : "no track while the connection is built");
    session.track = track;
    session.publish();
    settle();
    EXPECT_TRUE(screen().showsPicture());
    EXPECT_EQ(screen().pictureClears(), 0);
    EXPECT_EQ(screen().property("picture").toString(), QStringLiteral("shown"));
    EXPECT_TRUE(layer->isVisible());
    EXPECT_EQ(screen().videoSize(), QSizeF(32, 18));
    EXPECT_EQ(pictureColour(), before);
    EXPECT_EQ(screen().ownership().owner(), CursorOwner::remote);
  }
  // Kept under the build folder for a person to look at: the picture kept through the restart.
  QDir().mkpath(REMOTE_SCREEN_ARTEFACTS);
  EXPECT_TRUE(view->grab().save(QString(REMOTE_SCREEN_ARTEFACTS) + "/remote-screen-restart.png"));
  deliverOnDecoderThread(*first, solidFrame(32, 18, 20, 128, 128));
  settle();
  EXPECT_EQ(pictureColour(), before) << "the old track still reaches the screen";

  // The new track's first frame, at another size, replaces the picture.
  deliverOnDecoderThread(*second, solidFrame(64, 36, 200, 128, 128));
  ASSERT_TRUE(runUntil([&] { return screen().videoSize() == QSizeF(64, 36); }, 10s));
  ASSERT_TRUE(runUntil([&] { return pictureColour().green() > 150; }, 10s));
  EXPECT_EQ(screen().pictureClears(), 0);
  EXPECT_EQ(screen().renderer().renderedFrames(), 2);

  // The session ends: no track and no session, and the picture goes.
  session.track = nullptr;
  session.id.reset();
  session.publish();
  EXPECT_FALSE(screen().showsPicture());
  EXPECT_FALSE(layer->isVisible());
  EXPECT_EQ(screen().pictureClears(), 1);
  EXPECT_EQ(screen().property("pictureClears").toInt(), 1);
  session.publish();
  EXPECT_EQ(screen().pictureClears(), 1);
}

TEST_F(RemoteScreenViewTest, WithoutADisplaySizeTheVideoSizeMapsThePointer) {
  session.display.reset();
  view.reset();
  view = std::make_unique<RemoteScreenView>(&session, false, LocalControlRegions(), nullptr, nullptr);
  view->setGeometry(100, 100, 400, 325);
  view->show();
  view->activateWindow();
  ASSERT_TRUE(runUntil([&] { return windowActive() && screen().videoSize() == QSizeF(32, 18); }, 10s));
  moveTo({1, 1});
  // 32 × 18 has the shape of 1600 × 900: the same picture rectangle.
  moveTo(kFifth);
  EXPECT_EQ(session.sent, Messages{"mouse_move 0.2,0.2"});
}

TEST_F(RemoteScreenViewTest, DestroyingTheViewShowsThePointerAndDetachesTheRenderer) {
  moveTo(kMiddle);
  // Straight to the view: the button is never up again, and Qt must not go on thinking it is
  // down in the tests that follow.
  QMouseEvent down(QEvent::MouseButtonPress, kMiddle, global(kMiddle), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&screen(), &down);
  ASSERT_EQ(session.sent.back(), "mouse_down 0 0.5,0.4");
  ASSERT_TRUE(systemPointerHidden());
  view.reset();
  EXPECT_FALSE(systemPointerHidden());
  EXPECT_EQ(session.sent.back(), "input_reset");
  // Nothing is left attached to the track.
  deliverOnDecoderThread(*session.track, solidFrame(8, 8, 50, 128, 128));
  settle();
}

// The view over a real coordinator (scripted service, fake peer connections).
TEST(CoordinatorRemoteScreenSessionTest, FollowsTheCoordinatorAndFeedsItsSenderInTheControllerRoleOnly) {
  struct Case {
    TolvaneCore::SessionRole role;
    std::set<MouseButton> heldAfterPress;
  };
  for (const Case &c :
       {Case{TolvaneCore::SessionRole::Controller, {MouseButton::left}}, Case{TolvaneCore::SessionRole::Host, {}}}) {
    SCOPED_TRACE(std::string(TolvaneCore::rawValue(c.role)));
    testing::testWidgetApplication();
    farhand::testing::CoordinatorTestRig rig(c.role);
    RemoteScreenView view(rig.coordinator.get(), false, LocalControlRegions(), nullptr, nullptr);
    view.setGeometry(100, 100, 400, 325);
    view.show();
    settle();
    SessionCoordinatorProbe probe = rig.probe();
    probe.setRemoteDisplay(DisplayInfoPayload{1600, 900, 2});
    EXPECT_EQ(view.screen().remoteDisplaySize(), QSizeF(1600, 900));
    probe.setRemoteCursorShape(CursorShape::pointingHand);
    EXPECT_EQ(view.screen().cursorShape(), CursorShape::pointingHand);

    QMouseEvent down(QEvent::MouseButtonPress, kMiddle, view.screen().mapToGlobal(kMiddle), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view.screen(), &down);
    EXPECT_EQ(rig.coordinator->input().heldButtons(), c.heldAfterPress);

    // Once the coordinator is gone the view keeps what it had and reports nothing more.
    rig.coordinator.reset();
    QMouseEvent up(QEvent::MouseButtonRelease, kMiddle, view.screen().mapToGlobal(kMiddle), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view.screen(), &up);
    EXPECT_EQ(view.screen().remoteDisplaySize(), QSizeF(1600, 900));
  }
}

// The picture, the bars and the host's arrow where the pointer is, checked pixel by pixel. The
// screenshot is kept under the build folder for a person to look at.
TEST_F(RemoteScreenViewTest, ScreenshotShowsBarsPictureAndTheArrowAtThePointer) {
  moveTo({100, 120});
  ASSERT_TRUE(screen().cursorLayer().isVisible());
  const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  QDir().mkpath(REMOTE_SCREEN_ARTEFACTS);
  ASSERT_TRUE(shot.save(QString(REMOTE_SCREEN_ARTEFACTS) + "/remote-screen.png"));
  ASSERT_EQ(shot.size(), QSize(400, 325));

  const QColor bar = Qt::black;
  const QColor picture = shot.pixelColor(300, 160);
  // The picture has the frame's colour, neither black nor white.
  EXPECT_GT(picture.green() + picture.blue() + picture.red(), 150);
  EXPECT_LT(picture.lightness(), 230);
  for (const QPoint p : {QPoint(200, 10), QPoint(5, 49), QPoint(395, 275), QPoint(200, 320)}) {
    EXPECT_EQ(shot.pixelColor(p), bar) << p.x() << "," << p.y();
  }
  for (const QPoint p : {QPoint(200, 50), QPoint(5, 160), QPoint(395, 274), QPoint(60, 120)}) {
    EXPECT_EQ(shot.pixelColor(p), picture) << p.x() << "," << p.y();
  }
  // The arrow's tip is at the pointer: its inside is black, its left edge white, and left of and
  // above the tip the picture shows.
  for (const QPoint p : {QPoint(102, 128), QPoint(103, 128), QPoint(104, 130), QPoint(101, 131)}) {
    EXPECT_EQ(shot.pixelColor(p), QColor(Qt::black)) << p.x() << "," << p.y();
  }
  const auto brightest = [&](int y) {
    int best = 0;
    for (int x = 98; x <= 101; ++x)
      best = std::max(best, shot.pixelColor(x, y).lightness());
    return best;
  };
  EXPECT_GT(brightest(128), 200);
  EXPECT_EQ(shot.pixelColor(96, 128), picture);
  EXPECT_EQ(shot.pixelColor(100, 116), picture);
  // Nothing of the arrow beyond its extent (11.6 wide, 18.4 high).
  EXPECT_EQ(shot.pixelColor(115, 125), picture);
  EXPECT_EQ(shot.pixelColor(103, 142), picture);
}

}  // namespace
}  // namespace farhand
