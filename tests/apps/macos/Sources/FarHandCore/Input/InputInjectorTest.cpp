/*
 * Checks how incoming input messages become events to inject on a display. The injector scales
 * positions from the 0 to 1 range onto the display and remembers which buttons, keys and modifiers
 * are down, so the same message can give a different event depending on what came before. Moves
 * also pass a sequence gate. An unusable message gives an empty list, and reset releases whatever
 * is still held and starts over.
 */
#include <gtest/gtest.h>

#include "FarHandCore/Input/GestureCatalog.h"
#include "FarHandCore/Input/InputInjector.h"

namespace farhand {
namespace {

using Kind = InjectedEvent::MouseEvent::Kind;
using M = KeyModifiers;

KeyModifiers mods(std::int64_t raw) { return KeyModifiers::fromRaw(raw); }
InjectedEvent mouse(Kind kind, MouseButton button, double x, double y, std::int64_t count, std::int64_t flags = 0) {
  return InjectedEvent::mouse({kind, button, {x, y}, count, mods(flags)});
}
// Only the type and the payload matter to these tests, so the envelope's three optional fields
// stay empty.
Envelope ctrl(std::string type, std::string payload) {
  return Envelope(std::move(type), std::nullopt, std::nullopt, std::nullopt, std::move(payload));
}

// Each test gets a new injector, so nothing held carries over. On this 1000 by 800 display at the
// origin, (0.25, 0.5) lands on (250, 400).
class InputInjectorTest : public ::testing::Test {
 protected:
  InputInjector injector{InputDisplayTarget{{0, 0, 1000, 800}}};
};

TEST_F(InputInjectorTest, PressThenMoveContinuesTheDrag) {
  EXPECT_EQ(injector.mouseDown({0, 0.25, 0.5}),
            InputInjector::Events{mouse(Kind::down, MouseButton::left, 250, 400, 1)});
  EXPECT_TRUE(injector.heldButtons().contains(MouseButton::left));
  // The third number is the move's sequence number. With the left button held the move goes out as
  // a drag of that button with click count 1, not as a plain move with count 0.
  EXPECT_EQ(injector.mouseMove({0.3, 0.5, 1}),
            InputInjector::Events{mouse(Kind::dragged, MouseButton::left, 300, 400, 1)});
}

TEST_F(InputInjectorTest, StaleOrOutOfRangeMovesAreDroppedWithoutUsingTheirNumber) {
  ASSERT_EQ(injector.mouseMove({0.1, 0.1, 7}).size(), 1u);
  EXPECT_TRUE(injector.mouseMove({0.1, 0.1, 7}).empty());
  EXPECT_TRUE(injector.mouseMove({0.1, 0.1, 6}).empty());
  // 4.5 is too far out and is refused before the gate records number 8, so the next move can still
  // use 8. There 1.5 and -2 are near enough to be clamped, giving x 1000 and y 0.
  EXPECT_TRUE(injector.mouseMove({4.5, 0.1, 8}).empty());
  EXPECT_EQ(injector.mouseMove({1.5, -2, 8}), InputInjector::Events{mouse(Kind::moved, MouseButton::left, 1000, 0, 0)});
}

TEST_F(InputInjectorTest, PointerMessagesFollowTheirRules) {
  injector.mouseDown({0, 0.5, 0.5});
  // A drag of a button not held is a plain move with that button.
  EXPECT_EQ(injector.mouseDrag({1, 0.1, 0.1}),
            InputInjector::Events{mouse(Kind::moved, MouseButton::right, 100, 80, 0)});
  // A release of a button never pressed is still posted.
  EXPECT_EQ(injector.mouseUp({2, 0, 0}), InputInjector::Events{mouse(Kind::up, MouseButton::middle, 0, 0, 1)});
  // Buttons 3 and -1 do not exist, and a position that is not a number is refused even with a good
  // button.
  EXPECT_TRUE(injector.mouseDown({3, 0.5, 0.5}).empty());
  EXPECT_TRUE(injector.mouseDown({-1, 0.5, 0.5}).empty());
  EXPECT_TRUE(injector.mouseDown({0, 0.5, std::nan("")}).empty());
}

// Each click is a down and an up, so the list is twice the clamped count: -5 becomes 1 click and 2
// events, 9 becomes 3 clicks and 6 events.
TEST_F(InputInjectorTest, ClickCountsAreClampedToOneToThreePairs) {
  struct Case {
    std::int64_t count;
    std::size_t events;
  } cases[] = {{0, 2}, {-5, 2}, {1, 2}, {2, 4}, {3, 6}, {9, 6}};
  for (auto c : cases)
    EXPECT_EQ(injector.click({0, 0.5, 0.5, c.count}).size(), c.events) << c.count;
  auto double_click = injector.click({0, 0.5, 0.5, 2});
  // The click count rises from pair to pair, 1 and then 2, which is how the receiver tells a
  // double click from two single ones.
  EXPECT_EQ(double_click,
            (InputInjector::Events{
                mouse(Kind::down, MouseButton::left, 500, 400, 1), mouse(Kind::up, MouseButton::left, 500, 400, 1),
                mouse(Kind::down, MouseButton::left, 500, 400, 2), mouse(Kind::up, MouseButton::left, 500, 400, 2)}));
  EXPECT_TRUE(injector.heldButtons().empty());
}

TEST_F(InputInjectorTest, ModifierKeysCarryTheirFlags) {
  // The message itself says 0 for modifiers; the shift flag comes from the key code and stays on
  // for the key that follows.
  EXPECT_EQ(injector.keyDown({56, 0}), InputInjector::Events{InjectedEvent::flagsChanged(56, mods(M::shift))});
  EXPECT_EQ(injector.keyDown({0, 0}), InputInjector::Events{InjectedEvent::key(0, true, mods(M::shift))});
  // The message still claims shift (1), but the release of the shift key takes the bit away.
  EXPECT_EQ(injector.keyUp({56, 1}), InputInjector::Events{InjectedEvent::flagsChanged(56, mods(0))});
  // Both shifts held: releasing one drops the bit although its twin is still down.
  injector.keyDown({56, 0});
  injector.keyDown({60, 0});
  EXPECT_EQ(injector.keyUp({60, 0}), InputInjector::Events{InjectedEvent::flagsChanged(60, mods(0))});
  // 70000 does not fit the 16 bits of a key code, and negative codes are refused too.
  EXPECT_TRUE(injector.keyDown({70000, 0}).empty());
  EXPECT_TRUE(injector.keyDown({-1, 0}).empty());
  EXPECT_EQ(injector.keyDown({1, 255}), InputInjector::Events{InjectedEvent::key(1, true, mods(M::all))});
}

TEST_F(InputInjectorTest, ScrollChecksItsRangeAndReadsThePhaseLeniently) {
  // The phase is read without regard to case. A delta beyond the limit is dropped whole, not
  // clamped.
  EXPECT_EQ(injector.scroll({0, -120, "Begin"}),
            InputInjector::Events{InjectedEvent::scroll({0, -120, ScrollPhase::begin, mods(0)})});
  EXPECT_TRUE(injector.scroll({0, 100001, "changed"}).empty());
}

TEST_F(InputInjectorTest, ResetReleasesButtonsKeysThenModifiers) {
  injector.mouseDown({0, 0.1, 0.1});
  injector.mouseDown({1, 0.2, 0.2});
  injector.keyDown({0, 0});
  injector.keyDown({55, 0});
  // Both buttons come up at the last pointer position, (200, 160), although the left one went down
  // at (100, 80). Command is released last, so the events before it still carry its flag.
  EXPECT_EQ(injector.reset(), (InputInjector::Events{mouse(Kind::up, MouseButton::left, 200, 160, 1, M::command),
                                                     mouse(Kind::up, MouseButton::right, 200, 160, 1, M::command),
                                                     InjectedEvent::key(0, false, mods(M::command)),
                                                     InjectedEvent::flagsChanged(55, mods(0))}));
  EXPECT_TRUE(injector.isIdle());
  EXPECT_TRUE(injector.reset().empty());
}

// Without this, a sender that counts from 1 again would have its moves dropped until it passed 50.
TEST_F(InputInjectorTest, ResetReopensTheMoveGate) {
  injector.mouseMove({0, 0, 50});
  injector.reset();
  EXPECT_EQ(injector.mouseMove({0, 0, 1}).size(), 1u);
}

// The result has two levels: no value means the message is not for the injector, while an empty
// list means it was one but gave nothing to inject.
TEST_F(InputInjectorTest, HandleDispatchesInputMessagesOnly) {
  auto down = injector.handle(ctrl("mouse_down", R"({"button":0,"x":0.5,"y":0.5})"));
  ASSERT_TRUE(down);
  EXPECT_EQ(down->size(), 1u);
  auto reset = injector.handle(ctrl("input_reset", R"({"anything":true})"));
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->size(), 1u);  // the release of the left button
  auto missing_y = injector.handle(ctrl("mouse_down", R"({"button":0,"x":0.5})"));
  ASSERT_TRUE(missing_y);
  EXPECT_TRUE(missing_y->empty());
  EXPECT_FALSE(injector.handle(ctrl("cursor_shape", R"({"shape":"arrow"})")));
  // Moves are not taken from an envelope of this kind; the tests above pass them to mouseMove
  // directly.
  EXPECT_FALSE(injector.handle(ctrl("mouse_move", R"({"x":0,"y":0,"seq":1})")));
  auto gesture = injector.handle(ctrl("gesture", R"({"name":"app_switcher"})"));
  ASSERT_TRUE(gesture);
  EXPECT_EQ(*gesture, GestureCatalog::events(GestureName::appSwitcher));
  // Gesture names, unlike scroll phases, must match in case.
  auto unknown_gesture = injector.handle(ctrl("gesture", R"({"name":"App_switcher"})"));
  ASSERT_TRUE(unknown_gesture);
  EXPECT_TRUE(unknown_gesture->empty());
}

// Positions are clamped to 0 to 1, scaled by the size and shifted by the origin: 0.5 of 1512 is
// 756. The value 1 maps to the full width, not one less, and a display of zero width is not valid.
TEST(InputDisplayTarget, ClampsAndScalesOntoItsBounds) {
  InputDisplayTarget target{{0, 0, 1512, 982}};
  EXPECT_EQ(target.point(0.5, 0.5), (DisplayPoint{756, 491}));
  EXPECT_EQ(target.point(-3, 2.5), (DisplayPoint{0, 982}));
  EXPECT_EQ(target.point(1, 1), (DisplayPoint{1512, 982}));
  EXPECT_EQ((InputDisplayTarget{{-1920, 0, 1920, 1080}}.point(0, 0)), (DisplayPoint{-1920, 0}));
  EXPECT_FALSE((InputDisplayTarget{{0, 0, 0, 10}}.isValid()));
}

// These are Core Graphics numbers: 5 is mouse moved, 7 right dragged and 25 other button down. A
// momentum scroll sets the momentum phase and leaves the scroll phase at 0.
TEST(InjectedEvent, ReferenceNumbers) {
  EXPECT_EQ((InjectedEvent::MouseEvent{Kind::moved, MouseButton::middle, {}, 0, {}}.cgType()), 5);
  EXPECT_EQ((InjectedEvent::MouseEvent{Kind::dragged, MouseButton::right, {}, 1, {}}.cgType()), 7);
  EXPECT_EQ((InjectedEvent::MouseEvent{Kind::down, MouseButton::middle, {}, 1, {}}.cgType()), 25);
  InjectedEvent::ScrollEvent momentum{0, 0, ScrollPhase::momentum, {}};
  EXPECT_EQ(momentum.cgScrollPhase(), 0);
  EXPECT_EQ(momentum.cgMomentumPhase(), 2);
  EXPECT_EQ((InjectedEvent::ScrollEvent{0, 0, ScrollPhase::end, {}}.cgMomentumPhase()), 0);
}

}  // namespace
}  // namespace farhand
