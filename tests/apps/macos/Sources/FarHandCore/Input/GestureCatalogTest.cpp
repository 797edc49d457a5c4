#include <gtest/gtest.h>

#include <algorithm>

#include "FarHandCore/Input/GestureCatalog.h"
#include "FarHandCore/Input/VirtualKey.h"

namespace farhand {
namespace {

using M = KeyModifiers;
KeyModifiers mods(std::int64_t raw) { return KeyModifiers::fromRaw(raw); }

TEST(GestureCatalog, CombosPressInOrderAndReleaseInReverse) {
  EXPECT_EQ(GestureCatalog::events(GestureName::missionControl),
            (std::vector<InjectedEvent>{InjectedEvent::flagsChanged(63, mods(M::function)),
                                        InjectedEvent::flagsChanged(59, mods(M::function | M::control)),
                                        InjectedEvent::key(126, true, mods(M::function | M::control)),
                                        InjectedEvent::key(126, false, mods(M::function | M::control)),
                                        InjectedEvent::flagsChanged(59, mods(M::function)),
                                        InjectedEvent::flagsChanged(63, mods(0))}));
  EXPECT_EQ(
      GestureCatalog::events(GestureName::forceQuit),
      (std::vector<InjectedEvent>{
          InjectedEvent::postingTap(PostingTap::annotatedSession), InjectedEvent::flagsChanged(58, mods(M::option)),
          InjectedEvent::flagsChanged(55, mods(M::option | M::command)),
          InjectedEvent::key(53, true, mods(M::option | M::command)),
          InjectedEvent::key(53, false, mods(M::option | M::command)), InjectedEvent::flagsChanged(55, mods(M::option)),
          InjectedEvent::flagsChanged(58, mods(0))}));
  auto screenshot = GestureCatalog::events(GestureName::screenshotRegion);
  ASSERT_EQ(screenshot.size(), 6u);
  EXPECT_EQ(screenshot[0], InjectedEvent::flagsChanged(56, mods(M::shift)));
  EXPECT_EQ(screenshot[4], InjectedEvent::flagsChanged(55, mods(M::shift)));
  EXPECT_EQ(GestureCatalog::events(GestureName::appSwitcher).size(), 4u);
  EXPECT_EQ(GestureCatalog::events(GestureName::lockScreen).size(), 7u);
  EXPECT_EQ(GestureCatalog::events(GestureName::lockScreen).front(),
            InjectedEvent::postingTap(PostingTap::annotatedSession));
}

TEST(GestureCatalog, LaunchpadOpensItsApplication) {
  EXPECT_EQ(GestureCatalog::events(GestureName::launchpad),
            std::vector<InjectedEvent>{InjectedEvent::launchApplication("/System/Applications/Launchpad.app")});
}

TEST(GestureCatalog, CapsLockAloneAddsNothing) {
  const std::vector<InjectedEvent> plain{InjectedEvent::key(0, true, mods(0)), InjectedEvent::key(0, false, mods(0))};
  EXPECT_EQ((KeyCombo{0, mods(0), std::nullopt}.events()), plain);
  EXPECT_EQ((KeyCombo{0, mods(M::capsLock), std::nullopt}.events()), plain);
}

TEST(GestureCatalog, PaletteOffersEightWithoutLockScreen) {
  EXPECT_EQ(GestureCatalog::palette.size(), 8u);
  EXPECT_EQ(std::count(GestureCatalog::palette.begin(), GestureCatalog::palette.end(), GestureName::lockScreen), 0);
}

TEST(VirtualKey, ModifierCodes) {
  EXPECT_EQ(VirtualKey::modifier(60), mods(M::shift));
  EXPECT_EQ(VirtualKey::modifier(54), mods(M::command));
  EXPECT_EQ(VirtualKey::modifier(53), mods(0));
  EXPECT_TRUE(VirtualKey::isModifier(63));
  EXPECT_FALSE(VirtualKey::isModifier(64));
}

}  // namespace
}  // namespace farhand
