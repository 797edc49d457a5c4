/*
 * Checks how a named gesture becomes an action and how that action expands into the events to
 * inject. A name is looked up in the catalog, giving a key combo here, and the combo's events
 * press the modifiers, tap the key and undo the modifiers. The tests compare whole event lists, so
 * order and flags count as much as the keys. The palette and the modifier lookup by key code are
 * checked on their own.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "FarHandCore/Input/GestureCatalog.h"
#include "FarHandCore/Input/VirtualKey.h"

namespace farhand {
namespace {

using M = KeyModifiers;
KeyModifiers mods(std::int64_t raw) { return KeyModifiers::fromRaw(raw); }

TEST(GestureCatalog, CombosPressInOrderAndReleaseInReverse) {
  EXPECT_EQ(GestureCatalog::events(GestureName::forceQuit),
            (std::vector<InjectedEvent>{
                InjectedEvent::postingTap(PostingTap::annotatedSession),
                InjectedEvent::flagsChanged(58, mods(M::option)), InjectedEvent::key(118, true, mods(M::option)),
                InjectedEvent::key(118, false, mods(M::option)), InjectedEvent::flagsChanged(58, mods(0))}));
  // Each event carries the flags that hold after it: shift down gives shift, command down gives
  // both, and releasing command leaves shift. The last release therefore carries 0.
  EXPECT_EQ(
      (KeyCombo{VirtualKey::four, mods(M::shift | M::command), std::nullopt}.events()),
      (std::vector<InjectedEvent>{
          InjectedEvent::flagsChanged(56, mods(M::shift)), InjectedEvent::flagsChanged(55, mods(M::shift | M::command)),
          InjectedEvent::key(21, true, mods(M::shift | M::command)),
          InjectedEvent::key(21, false, mods(M::shift | M::command)), InjectedEvent::flagsChanged(55, mods(M::shift)),
          InjectedEvent::flagsChanged(56, mods(0))}));
  // Four events are modifier down, key down, key up and modifier up. Lock screen has a fifth
  // because the choice of posting tap comes before the chord.
  EXPECT_EQ(GestureCatalog::events(GestureName::appSwitcher).size(), 4u);
  EXPECT_EQ(GestureCatalog::events(GestureName::lockScreen).size(), 5u);
  EXPECT_EQ(GestureCatalog::events(GestureName::lockScreen).front(),
            InjectedEvent::postingTap(PostingTap::annotatedSession));
}

// One table for every host: the chords the desktops of this platform bind to each gesture.
TEST(GestureCatalog, EachGestureIsTheDesktopsChord) {
  struct Case {
    GestureName gesture;
    std::uint16_t key;
    std::int64_t modifiers;
  };
  const std::vector<Case> cases{
      {GestureName::missionControl, VirtualKey::command, 0},   // Super alone
      {GestureName::appExpose, VirtualKey::grave, M::option},  // Alt+`
      {GestureName::showDesktop, VirtualKey::d, M::command},   // Super+D
      {GestureName::launchpad, VirtualKey::a, M::command},     // Super+A
      {GestureName::spotlight, VirtualKey::f2, M::option},     // Alt+F2
      {GestureName::appSwitcher, VirtualKey::tab, M::option},  // Alt+Tab
      {GestureName::screenshotRegion, VirtualKey::print, 0},   // Print
      {GestureName::forceQuit, VirtualKey::f4, M::option},     // Alt+F4
      {GestureName::lockScreen, VirtualKey::l, M::command},    // Super+L
  };
  // A gesture name added without a row here fails at this count.
  ASSERT_EQ(cases.size(), allGestureNames.size());
  for (const auto &c : cases) {
    // The action is kept in a local because get_if returns a pointer into it, which the checks
    // below still read.
    const auto action = GestureCatalog::action(c.gesture);
    const auto *combo = std::get_if<KeyCombo>(&action.value);
    ASSERT_NE(combo, nullptr) << wireName(c.gesture);
    EXPECT_EQ(combo->keycode, c.key) << wireName(c.gesture);
    EXPECT_EQ(combo->modifiers, mods(c.modifiers)) << wireName(c.gesture);
  }
  // Super alone is one press and one release of the key, with no modifier around it.
  EXPECT_EQ(
      GestureCatalog::events(GestureName::missionControl),
      (std::vector<InjectedEvent>{InjectedEvent::key(55, true, mods(0)), InjectedEvent::key(55, false, mods(0))}));
}

// The other kind of action has no keys to press or release, so its list holds the launch event
// alone.
TEST(GestureAction, OpeningAnApplicationIsOneLaunchEvent) {
  const GestureAction launch{GestureAction::LaunchApplication{"/opt/example/app"}};
  EXPECT_EQ(launch.events(), std::vector<InjectedEvent>{InjectedEvent::launchApplication("/opt/example/app")});
}

// Caps lock in a combo is neither pressed as a key nor left in the flags: both combos give the
// same two events with flags 0.
TEST(GestureCatalog, CapsLockAloneAddsNothing) {
  const std::vector<InjectedEvent> plain{InjectedEvent::key(0, true, mods(0)), InjectedEvent::key(0, false, mods(0))};
  EXPECT_EQ((KeyCombo{0, mods(0), std::nullopt}.events()), plain);
  EXPECT_EQ((KeyCombo{0, mods(M::capsLock), std::nullopt}.events()), plain);
}

TEST(GestureCatalog, PaletteOffersEightWithoutLockScreen) {
  EXPECT_EQ(GestureCatalog::palette.size(), 8u);
  EXPECT_EQ(std::count(GestureCatalog::palette.begin(), GestureCatalog::palette.end(), GestureName::lockScreen), 0);
}

// Codes 53 and 64 are the neighbours just outside 54 and 63. A code that is no modifier yields the
// empty set.
TEST(VirtualKey, ModifierCodes) {
  EXPECT_EQ(VirtualKey::modifier(60), mods(M::shift));
  EXPECT_EQ(VirtualKey::modifier(54), mods(M::command));
  EXPECT_EQ(VirtualKey::modifier(53), mods(0));
  EXPECT_TRUE(VirtualKey::isModifier(63));
  EXPECT_FALSE(VirtualKey::isModifier(64));
}

}  // namespace
}  // namespace farhand
