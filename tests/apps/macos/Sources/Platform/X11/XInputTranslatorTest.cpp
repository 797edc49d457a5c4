/*
 * Checks how injected mouse, key, modifier and scroll events become lists of X actions, and how
 * macOS key codes and X modifier bits map to each other's forms. Each translation reads and
 * updates two things that outlive the event: the keyboard state passed in by the caller, and the
 * translator's own record of keys with auto-repeat off and of unfinished scroll distance.
 * Expectations within a test therefore build on the events before them, and reordering calls
 * changes the results. The last two tests stand apart from the fixture: one pins down which events
 * depend on the keyboard state, the other checks the key table.
 */
#include <gtest/gtest.h>

#include "Platform/X11/XInputTranslator.h"
#include "Platform/X11/XKeyTable.h"

namespace farhand::platform {
namespace {

using Kind = InjectedEvent::MouseEvent::Kind;
using M = KeyModifiers;
using Actions = std::vector<XAction>;

// Joins flags combined with bitwise or into one KeyModifiers value; 0 gives no modifiers.
KeyModifiers mods(std::int64_t raw) { return KeyModifiers::fromRaw(raw); }
// The last pixel is 1919, 1079, because the width and height are counts and not coordinates.
const DisplayRect kScreen{0, 0, 1920, 1080};

// Translator and state start fresh for each test, so nothing held, locked or left over passes from
// one test to the next.
class XInputTranslatorTest : public ::testing::Test {
 protected:
  // Updates both members and drops the handled flag, so tests that care about that flag call
  // translate directly.
  Actions run(const InjectedEvent &event) { return translator.translate(event, state, kScreen).actions; }
  XInputTranslator translator;
  XKeyboardState state;
};

TEST_F(XInputTranslatorTest, PointerEventsMoveThenPressInsideTheScreen) {
  // A move gives a motion alone. A click gives the motion first, so that the button goes down at
  // the event's own position and not where the pointer was before.
  EXPECT_EQ(run(InjectedEvent::mouse({Kind::moved, MouseButton::left, {960, 270}, 0, {}})),
            Actions{XAction::motion(960, 270)});
  // A normalised 1 lands one pixel past the edge and is kept on the last pixel.
  EXPECT_EQ(run(InjectedEvent::mouse({Kind::down, MouseButton::right, {1920, 1080}, 1, {}})),
            (Actions{XAction::motion(1919, 1079), XAction::button(3, true)}));
  // Fractions are cut off, not rounded: 10.7 becomes 10.
  EXPECT_EQ(run(InjectedEvent::mouse({Kind::up, MouseButton::middle, {10.7, 20.2}, 1, {}})),
            (Actions{XAction::motion(10, 20), XAction::button(2, false)}));
}

// A modifier flagged on an event but absent from the state is pressed just before it and released
// just after, so it does not stay down for later input.
TEST_F(XInputTranslatorTest, MissingModifiersArePressedAroundTheEvent) {
  state.modifiers = mods(M::shift);
  // Shift is already down, and caps lock and function get no press of their own, which leaves
  // command as the one modifier to wrap around the key. Auto-repeat for keycode 38 goes off before
  // the press, so the server has no chance to repeat the key.
  EXPECT_EQ(run(InjectedEvent::key(0, true, mods(M::shift | M::command | M::capsLock | M::function))),
            (Actions{XAction::key(XModifierKeys::superLeft, true), XAction::autoRepeat(38, false),
                     XAction::key(38, true), XAction::key(XModifierKeys::superLeft, false)}));
  // Control goes down before the motion as well as the button. The state still holds shift, which
  // this event does not flag, and no release is sent for it.
  EXPECT_EQ(run(InjectedEvent::mouse({Kind::down, MouseButton::left, {5, 5}, 1, mods(M::control)})),
            (Actions{XAction::key(XModifierKeys::controlLeft, true), XAction::motion(5, 5), XAction::button(1, true),
                     XAction::key(XModifierKeys::controlLeft, false)}));
}

// The event names one key, and its flags tell the direction: a press if that key's modifier is
// among them, a release if not.
TEST_F(XInputTranslatorTest, FlagsChangedPressesOrReleasesItsOwnKey) {
  EXPECT_EQ(run(InjectedEvent::flagsChanged(55, mods(M::command))), Actions{XAction::key(133, true)});
  EXPECT_TRUE(state.modifiers.contains(M::command));
  // Command is missing from these flags, yet no release of 133 is sent: the event speaks for key
  // 61 alone.
  EXPECT_EQ(run(InjectedEvent::flagsChanged(61, mods(M::option))), Actions{XAction::key(108, true)});
  EXPECT_EQ(run(InjectedEvent::flagsChanged(55, mods(0))), Actions{XAction::key(133, false)});
  // With command already down, a command-flagged key adds no extra press.
  run(InjectedEvent::flagsChanged(54, mods(M::command)));
  // This key had no press before, so its auto-repeat was never turned off and the release has
  // nothing to restore.
  EXPECT_EQ(run(InjectedEvent::key(8, false, mods(M::command))), Actions{XAction::key(54, false)});
  // Fn has no X key.
  auto fn = translator.translate(InjectedEvent::flagsChanged(63, mods(M::function)), state, kScreen);
  // An unhandled event differs from one that is handled with no actions, such as a caps lock event
  // that matches the current lock.
  EXPECT_FALSE(fn.handled);
  EXPECT_TRUE(fn.actions.empty());
}

TEST_F(XInputTranslatorTest, CapsLockTogglesOnlyWhenTheLockDiffers) {
  // The lock toggles on a full press and release, so one event yields both. The translation also
  // records the new lock in the state, which is why the same event next yields nothing.
  EXPECT_EQ(run(InjectedEvent::flagsChanged(57, mods(M::capsLock))),
            (Actions{XAction::key(66, true), XAction::key(66, false)}));
  EXPECT_TRUE(run(InjectedEvent::flagsChanged(57, mods(M::capsLock))).empty());
  EXPECT_EQ(run(InjectedEvent::flagsChanged(57, mods(0))).size(), 2u);
}

TEST_F(XInputTranslatorTest, KeypadDigitsTurnNumLockOnFirst) {
  // Num Lock is off in the fresh state, so keycode 77 is tapped before the digit.
  EXPECT_EQ(run(InjectedEvent::key(83, true, {})), (Actions{XAction::key(77, true), XAction::key(77, false),
                                                            XAction::autoRepeat(87, false), XAction::key(87, true)}));
  // Num Lock is not tapped again, as a second tap would turn it back off. Auto-repeat returns
  // after the release, once the key can no longer repeat.
  EXPECT_EQ(run(InjectedEvent::key(83, false, {})), (Actions{XAction::key(87, false), XAction::autoRepeat(87, true)}));
}

TEST_F(XInputTranslatorTest, HeldKeysRepeatOnlyFromTheController) {
  run(InjectedEvent::key(0, true, {}));
  run(InjectedEvent::key(1, true, {}));
  // Virtual keys 0 and 1 are X keycodes 38 and 39.
  EXPECT_EQ(translator.keysWithoutRepeat(), (std::set<unsigned int>{38, 39}));
  run(InjectedEvent::key(0, false, {}));
  // The release of key 0 already restored 38, so reset has just 39 left to give back.
  EXPECT_EQ(translator.reset(), Actions{XAction::autoRepeat(39, true)});
  EXPECT_TRUE(translator.keysWithoutRepeat().empty());
}

TEST_F(XInputTranslatorTest, UnmappedKeysHaveNoXForm) {
  auto unmapped = translator.translate(InjectedEvent::key(52, true, {}), state, kScreen);
  EXPECT_FALSE(unmapped.handled);
  // Launching an application and switching the tap are not keyboard or pointer input, so the
  // translator leaves them to its caller.
  EXPECT_FALSE(translator.translate(InjectedEvent::launchApplication("/x"), state, kScreen).handled);
  EXPECT_FALSE(translator.translate(InjectedEvent::postingTap(PostingTap::hid), state, kScreen).handled);
}

// A wheel click stands for 40 units of scroll. What is left over is kept for the next event in the
// same direction. Buttons 4 and 5 are the vertical wheel, 6 and 7 the horizontal one.
TEST_F(XInputTranslatorTest, ScrollBecomesWheelClicksWithRemainders) {
  // Counts presses alone, so the release belonging to a click does not double the number.
  auto presses = [](const Actions &actions, unsigned int button) {
    return std::count(actions.begin(), actions.end(), XAction::button(button, true));
  };
  auto scroll = [](double dx, double dy, ScrollPhase phase = ScrollPhase::changed) {
    return InjectedEvent::scroll({dx, dy, phase, {}});
  };
  // 120 is exactly three clicks, so no remainder reaches the next line.
  EXPECT_EQ(presses(run(scroll(0, 120)), 4), 3);
  EXPECT_EQ(presses(run(scroll(0, -50)), 5), 1);  // -40 clicks, -10 left over
  EXPECT_EQ(presses(run(scroll(0, -30)), 5), 1);  // -10 - 30 = -40
  EXPECT_TRUE(run(scroll(0, 25)).empty());        // direction change drops the rest
  EXPECT_EQ(presses(run(scroll(0, 15)), 4), 1);   // 25 + 15
  // One click, with 5 left over.
  EXPECT_EQ(presses(run(scroll(45, 0)), 6), 1);
  // The opposite direction drops that 5, so the full 80 counts and gives two clicks; momentum
  // scrolls like any other phase here.
  EXPECT_EQ(presses(run(scroll(-80, 0, ScrollPhase::momentum)), 7), 2);
  // 39 and 1 would together make a click, so an empty result shows that reset cleared the
  // remainder.
  run(scroll(0, 39));
  translator.reset();
  EXPECT_TRUE(run(scroll(0, 1)).empty());
}

// The sink reads the keyboard state from the server only for events that need it: every other
// event must translate alike whatever the state, and leave it as it was.
TEST(XInputTranslatorKeyboardState, OnlyModifiedKeypadAndFlagEventsNeedIt) {
  struct Row {
    const char *name;
    InjectedEvent event;
    // True where the result depends on the state: a shift, control, option or command flag, a
    // keypad digit (Num Lock), or a modifier key's own event. Caps lock and function flags on
    // other events do not count.
    bool needs;
  } rows[] = {
      {"plain move", InjectedEvent::mouse({Kind::moved, MouseButton::left, {5, 5}, 0, {}}), false},
      {"plain click", InjectedEvent::mouse({Kind::down, MouseButton::left, {5, 5}, 1, {}}), false},
      {"caps-lock flagged drag", InjectedEvent::mouse({Kind::dragged, MouseButton::left, {5, 5}, 1, mods(M::capsLock)}),
       false},
      {"plain scroll", InjectedEvent::scroll({0, 80, ScrollPhase::changed, {}}), false},
      {"plain key", InjectedEvent::key(0, true, {}), false},
      {"function-flagged key", InjectedEvent::key(0, false, mods(M::function)), false},
      {"launch", InjectedEvent::launchApplication("/x"), false},
      {"tap switch", InjectedEvent::postingTap(PostingTap::hid), false},
      {"shift click", InjectedEvent::mouse({Kind::down, MouseButton::left, {5, 5}, 1, mods(M::shift)}), true},
      {"control scroll", InjectedEvent::scroll({0, 80, ScrollPhase::changed, mods(M::control)}), true},
      {"command key", InjectedEvent::key(0, true, mods(M::command)), true},
      {"option key", InjectedEvent::key(0, true, mods(M::option)), true},
      {"keypad digit", InjectedEvent::key(83, true, {}), true},
      {"caps lock", InjectedEvent::flagsChanged(57, mods(M::capsLock)), true},
      {"shift down", InjectedEvent::flagsChanged(56, mods(M::shift)), true},
  };
  // The opposite extreme to a default state, so a translation that looked at either member would
  // differ between the two.
  const XKeyboardState everything{mods(M::shift | M::control | M::option | M::command | M::capsLock), true};
  for (const auto &row : rows) {
    EXPECT_EQ(XInputTranslator::needsKeyboardState(row.event), row.needs) << row.name;
    if (row.needs) continue;
    // New translators for each row keep auto-repeat records and scroll remainders of earlier rows
    // out of the comparison.
    XInputTranslator withNone, withEverything;
    XKeyboardState none, all = everything;
    const auto fromNone = withNone.translate(row.event, none, kScreen);
    const auto fromAll = withEverything.translate(row.event, all, kScreen);
    EXPECT_EQ(fromNone.actions, fromAll.actions) << row.name;
    EXPECT_EQ(none, XKeyboardState{}) << row.name;
    EXPECT_EQ(all, everything) << row.name;
  }
}

TEST(XKeyTable, ModifierRowsAndXState) {
  struct Row {
    std::uint16_t virtualKey;
    // Empty for a virtual key without an X keycode.
    std::optional<std::uint8_t> x;
  } rows[] = {
      {55, 133}, {54, 134},          {58, 64}, {61, 108}, {59, 37},   {62, 105},           {56, 50},  {60, 62},
      {57, 66},  {63, std::nullopt}, {10, 94}, {0, 38},   {126, 111}, {200, std::nullopt}, {105, 107}};  // the F13
                                                                                                         // position is
                                                                                                         // a PC
                                                                                                         // keyboard's
                                                                                                         // Print
  for (auto row : rows)
    EXPECT_EQ(xKeycodeForVirtualKey(row.virtualKey), row.x) << row.virtualKey;
  // Shift, Control, Mod1 and Mod4, in that order.
  EXPECT_EQ(keyModifiersFromXState(1 | 4 | 8 | 64),
            KeyModifiers::fromRaw(M::shift | M::control | M::option | M::command));
  // Bit 2 is Lock; bit 16, Mod2, adds no modifier.
  EXPECT_EQ(keyModifiersFromXState(2 | 16), KeyModifiers::fromRaw(M::capsLock));
}

}  // namespace
}  // namespace farhand::platform
