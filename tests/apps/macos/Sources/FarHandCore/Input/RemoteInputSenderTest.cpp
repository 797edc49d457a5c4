/*
 * Checks how local pointer, key, gesture and clipboard input becomes outbound messages. The sender
 * keeps the sets of held buttons and keys: a down adds, an up removes, and a held button turns
 * moves into drags. Those sets also decide whether releasing everything needs a reset message.
 * Most tests collect what the send callback receives and compare it in order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "FarHandCore/Input/RemoteInputSender.h"

namespace farhand {
namespace {

// The view point and remote pixel stay fixed whatever position is asked for. The expected messages
// follow the normalised position alone.
RemotePointerEvent pointer(PointerEventKind kind, MouseButton button = MouseButton::left, double x = 0.25,
                           double y = 0.75) {
  RemotePointerEvent event;
  event.sample.viewPoint = QPointF(100, 200);
  event.sample.remotePixel = QPointF(480, 810);
  event.sample.normalized = QPointF(x, y);
  event.sample.insideVideo = true;
  event.kind = kind;
  event.button = button;
  return event;
}

RemotePointerEvent scroll(double dx, double dy, ScrollPhase phase) {
  RemotePointerEvent event = pointer(PointerEventKind::scroll);
  event.scrollDelta = QSizeF(dx, dy);
  event.scrollPhase = phase;
  return event;
}

// The callback is set before any input, so the list holds every message of a test in the order it
// was sent.
class RemoteInputSenderTest : public ::testing::Test {
 protected:
  RemoteInputSenderTest() {
    sender.setSend([this](const OutboundInput &input) { sent.push_back(input); });
  }
  RemoteInputSender sender;
  std::vector<OutboundInput> sent;
};

TEST_F(RemoteInputSenderTest, MoveUsesTheNormalisedPositionOnTheHighRateChannel) {
  sender.handle(pointer(PointerEventKind::move));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (OutboundInput{OutboundInput::Move{0.25, 0.75}}));
  // A plain move takes a channel of its own, while the drag in the next test goes out on the
  // control channel.
  EXPECT_EQ(sent[0].channel(), "hi");
  EXPECT_EQ(sent[0].messageType(), "mouse_move");
}

TEST_F(RemoteInputSenderTest, ButtonsAreHeldFromDownToUpAndMovesBecomeDrags) {
  sender.handle(pointer(PointerEventKind::down, MouseButton::left));
  EXPECT_EQ(sender.heldButtons(), std::set<MouseButton>{MouseButton::left});
  sender.handle(pointer(PointerEventKind::move, MouseButton::left, 0.5, 0.5));
  // The event names the right button, but the left one is held, so the drag is sent for the left.
  sender.handle(pointer(PointerEventKind::drag, MouseButton::right, 0.6, 0.6));
  sender.handle(pointer(PointerEventKind::up, MouseButton::left, 0.7, 0.7));
  // Nothing is held any more, so the drag keeps the button it names. The release of the right
  // button, never pressed here, is sent all the same.
  sender.handle(pointer(PointerEventKind::drag, MouseButton::middle, 0.8, 0.8));
  sender.handle(pointer(PointerEventKind::up, MouseButton::right, 0.9, 0.9));
  const std::vector<OutboundInput> expected{
      {OutboundInput::Down{MouseButtonPayload::make(MouseButton::left, 0.25, 0.75)}},
      {OutboundInput::Drag{MouseButtonPayload::make(MouseButton::left, 0.5, 0.5)}},
      {OutboundInput::Drag{MouseButtonPayload::make(MouseButton::left, 0.6, 0.6)}},
      {OutboundInput::Up{MouseButtonPayload::make(MouseButton::left, 0.7, 0.7)}},
      {OutboundInput::Drag{MouseButtonPayload::make(MouseButton::middle, 0.8, 0.8)}},
      {OutboundInput::Up{MouseButtonPayload::make(MouseButton::right, 0.9, 0.9)}},
  };
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(sent[1].channel(), "ctrl");
  EXPECT_TRUE(sender.heldButtons().empty());
}

TEST_F(RemoteInputSenderTest, ZeroScrollIsDroppedUnlessItEndsTheGesture) {
  sender.handle(scroll(0, 0, ScrollPhase::changed));
  sender.handle(scroll(0, 0, ScrollPhase::begin));
  // An end without movement must still go out, because it tells the host that the gesture is over;
  // an empty begin or change tells it nothing.
  sender.handle(scroll(0, 0, ScrollPhase::end));
  sender.handle(scroll(-3, 12.5, ScrollPhase::momentum));
  const std::vector<OutboundInput> expected{
      {OutboundInput::Scroll{ScrollPayload{0, 0, "end"}}},
      {OutboundInput::Scroll{ScrollPayload{-3, 12.5, "momentum"}}},
  };
  EXPECT_EQ(sent, expected);
}

TEST_F(RemoteInputSenderTest, KeysAreHeldAndUnheldKeyUpsStillGoOut) {
  sender.key(true, 0, KeyModifiers::fromRaw(KeyModifiers::shift), std::string("A"));
  EXPECT_EQ(sender.heldKeycodes(), std::set<std::uint16_t>{0});
  sender.key(false, 0, KeyModifiers{}, std::nullopt);
  // 65535 is the largest 16-bit key code and was never pressed. Its release is sent anyway and
  // leaves the held set empty.
  sender.key(false, 65535, KeyModifiers{}, std::nullopt);
  const std::vector<OutboundInput> expected{
      {OutboundInput::Key{true, KeyPayload{0, 1, "A"}}},
      {OutboundInput::Key{false, KeyPayload{0, 0, std::nullopt}}},
      {OutboundInput::Key{false, KeyPayload{65535, 0, std::nullopt}}},
  };
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(sent[2].messageType(), "key_up");
  EXPECT_TRUE(sender.heldKeycodes().empty());
}

TEST_F(RemoteInputSenderTest, GestureAndClipboardGoOutAsGiven) {
  sender.gesture(GestureName::missionControl);
  const ClipboardTextPayload clip{"text", "origin", "hash"};
  sender.clipboard(clip);
  const std::vector<OutboundInput> expected{
      {OutboundInput::Gesture{GesturePayload::make(GestureName::missionControl)}},
      {OutboundInput::Clipboard{clip}},
  };
  EXPECT_EQ(sent, expected);
}

// The return value says whether a reset was sent. One message covers the button and the key
// together, and since it empties both sets a second call has nothing to do.
TEST_F(RemoteInputSenderTest, ReleaseHeldSendsOneResetOnlyWhenSomethingIsHeld) {
  EXPECT_FALSE(sender.releaseHeld());
  EXPECT_TRUE(sent.empty());
  sender.handle(pointer(PointerEventKind::down, MouseButton::right));
  sender.key(true, 56, KeyModifiers{}, std::nullopt);
  sent.clear();
  EXPECT_TRUE(sender.releaseHeld());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].messageType(), "input_reset");
  EXPECT_TRUE(sender.heldButtons().empty());
  EXPECT_TRUE(sender.heldKeycodes().empty());
  EXPECT_FALSE(sender.releaseHeld());
  EXPECT_EQ(sent.size(), 1u);
}

TEST_F(RemoteInputSenderTest, DisablingEmptiesTheHeldSetsSilentlyAndBlocksInput) {
  sender.handle(pointer(PointerEventKind::down));
  sender.key(true, 4, KeyModifiers{}, std::nullopt);
  sent.clear();
  // Disabling forgets what is held without a message, so the later releaseHeld finds nothing to
  // release.
  sender.setEnabled(false);
  EXPECT_TRUE(sender.heldButtons().empty());
  EXPECT_TRUE(sender.heldKeycodes().empty());
  sender.handle(pointer(PointerEventKind::down));
  sender.key(true, 4, KeyModifiers{}, std::nullopt);
  sender.gesture(GestureName::lockScreen);
  sender.clipboard(ClipboardTextPayload{});
  EXPECT_TRUE(sender.heldButtons().empty());
  EXPECT_TRUE(sent.empty());
  EXPECT_FALSE(sender.releaseHeld());
  // An explicit reset still goes out while the sender is disabled, unlike the input before it.
  sender.reset();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].messageType(), "input_reset");

  // Enabling again (or disabling twice) only stores the value.
  sender.setEnabled(true);
  sender.handle(pointer(PointerEventKind::down));
  // Storing the same value again must not empty the sets, or the button pressed just before would
  // be lost.
  sender.setEnabled(true);
  EXPECT_EQ(sender.heldButtons().size(), 1u);
}

// Reset sends its message even with nothing held, whereas forgetting the held state sends none.
TEST_F(RemoteInputSenderTest, ResetAndForgetAlwaysEmptyTheSets) {
  sender.reset();
  EXPECT_EQ(sent.size(), 1u);
  sender.handle(pointer(PointerEventKind::down));
  sent.clear();
  sender.forgetHeldState();
  EXPECT_TRUE(sender.heldButtons().empty());
  EXPECT_TRUE(sent.empty());
}

// With no callback the messages go nowhere, but the held sets are kept, and releaseHeld still
// reports true because a button was down.
TEST(RemoteInputSenderWithoutCallback, StillTracksHeldButtons) {
  RemoteInputSender sender;
  sender.handle(pointer(PointerEventKind::down, MouseButton::middle));
  EXPECT_EQ(sender.heldButtons(), std::set<MouseButton>{MouseButton::middle});
  EXPECT_TRUE(sender.releaseHeld());
  EXPECT_TRUE(sender.heldButtons().empty());
}

// A button pressed on the picture may be released outside it. That release has to be reported at
// the edge, or the host would keep the button down; a new press or a plain move outside needs no
// such care.
TEST(PointerEventKindTest, OnlyReleasesDragsAndScrollsClampOutsideTheVideo) {
  EXPECT_FALSE(clampsOutsideVideo(PointerEventKind::move));
  EXPECT_FALSE(clampsOutsideVideo(PointerEventKind::down));
  EXPECT_TRUE(clampsOutsideVideo(PointerEventKind::up));
  EXPECT_TRUE(clampsOutsideVideo(PointerEventKind::drag));
  EXPECT_TRUE(clampsOutsideVideo(PointerEventKind::scroll));
}

}  // namespace
}  // namespace farhand
