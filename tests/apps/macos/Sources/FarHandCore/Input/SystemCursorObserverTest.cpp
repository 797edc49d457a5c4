// Cursor observer over an in-memory cursor and theme.
#include <gtest/gtest.h>

#include "FakeSystemCursorSource.h"
#include "FarHandCore/Input/SystemCursorObserver.h"
#include "QtTestLoop.h"

namespace farhand {
namespace {

using namespace std::chrono_literals;
using platform::CursorImage;

// Checks how an observer turns cursor images into shapes and when it reports them, using an
// in-memory source in place of a screen. Solid square images stand for cursors, so a single colour
// value decides whether two images have equal pixels. Each test gets a fresh observer that owns
// the source, while the fixture keeps a raw pointer to change the shown cursor and count reads.
// Shapes passed to the change callback collect in one vector, in order. Some tests pass their own
// time points, and those about delayed polls also run the event loop.
CursorImage image(int size, int hotX, int hotY, std::uint32_t colour, std::string name = {}) {
  return {size,
          size,
          hotX,
          hotY,
          std::move(name),
          std::vector<std::uint32_t>(static_cast<std::size_t>(size) * size, colour)};
}

class SystemCursorObserverTest : public ::testing::Test {
 protected:
  SystemCursorObserverTest() {
    testing::testApplication();
    auto owned = std::make_unique<platform::FakeSystemCursorSource>();
    // The raw pointer is taken before ownership moves into the observer, since the unique_ptr is
    // empty afterwards.
    source = owned.get();
    // A theme as real ones are: the busy cursor shares the crosshair's size and hot spot, the two
    // hands share theirs and the closed hand is only known as "grabbing".
    source->theme = {
        {"left_ptr", image(24, 4, 4, 0xff000001)},    {"xterm", image(24, 12, 10, 0xff000002)},
        {"crosshair", image(24, 12, 12, 0xff000003)}, {"watch", image(24, 12, 12, 0xff000004)},
        {"hand2", image(24, 8, 2, 0xff000005)},       {"openhand", image(24, 12, 8, 0xff000006)},
        {"grabbing", image(24, 12, 8, 0xff000007)},   {"sb_h_double_arrow", image(24, 12, 11, 0xff000008)},
        {"ns-resize", image(24, 11, 12, 0xff000009)}, {"not-allowed", image(24, 11, 11, 0xff00000a)},
    };
    // The theme is filled before this, so the observer never sees a partly built one.
    observer = std::make_unique<SystemCursorObserver>(std::move(owned));
    observer->setOnChange([this](CursorShape shape) { reported.push_back(shape); });
  }

  // Not owned: valid only as long as the observer that holds the source.
  platform::FakeSystemCursorSource *source;
  std::unique_ptr<SystemCursorObserver> observer;
  std::vector<CursorShape> reported;
  const SystemCursorObserver::Clock::time_point t0 = SystemCursorObserver::Clock::now();
};

TEST_F(SystemCursorObserverTest, NamedCursorsGoByTheirName) {
  const std::vector<std::pair<std::string, CursorShape>> cases{
      {"left_ptr", CursorShape::arrow},
      {"default", CursorShape::arrow},
      {"arrow", CursorShape::arrow},
      {"xterm", CursorShape::iBeam},
      {"text", CursorShape::iBeam},
      {"ibeam", CursorShape::iBeam},
      {"crosshair", CursorShape::crosshair},
      {"cross", CursorShape::crosshair},
      {"hand2", CursorShape::pointingHand},
      {"pointer", CursorShape::pointingHand},
      {"pointing_hand", CursorShape::pointingHand},
      {"openhand", CursorShape::openHand},
      {"grab", CursorShape::openHand},
      {"closedhand", CursorShape::closedHand},
      {"grabbing", CursorShape::closedHand},
      {"sb_h_double_arrow", CursorShape::resizeLeftRight},
      {"size_hor", CursorShape::resizeLeftRight},
      {"ew-resize", CursorShape::resizeLeftRight},
      {"sb_v_double_arrow", CursorShape::resizeUpDown},
      {"size_ver", CursorShape::resizeUpDown},
      {"ns-resize", CursorShape::resizeUpDown},
      {"crossed_circle", CursorShape::notAllowed},
      {"not-allowed", CursorShape::notAllowed},
      {"forbidden", CursorShape::notAllowed},
      // Never reported, and names nobody knows: arrow, even with the crosshair's very pixels.
      {"watch", CursorShape::arrow},
      {"nwse-resize", CursorShape::arrow},
      {"Pointer", CursorShape::arrow},
  };
  for (const auto &[name, shape] : cases) {
    // Each case carries the crosshair's size, hot spot and pixels, so any other expected shape can
    // only come from the name.
    CursorImage cursor = image(24, 12, 12, 0xff000003, name);
    EXPECT_EQ(observer->classify(cursor), shape) << name;
  }
}

TEST_F(SystemCursorObserverTest, UnnamedCursorsGoBySizeHotSpotAndPixels) {
  struct Case {
    const char *what;
    CursorImage cursor;
    CursorShape shape;
  };
  // Size and hot spot narrow the choice, then pixels decide. At size 24 and hot spot (12, 8) both
  // hands match: 0xff000006 picks the open one, while 0xff0000ff fits neither and gives arrow.
  // Without pixels, (8, 2) still resolves because only hand2 has it, but (12, 8) stays ambiguous
  // and falls back to arrow.
  const std::vector<Case> cases{
      {"arrow's image", image(24, 4, 4, 0xff000001), CursorShape::arrow},
      {"pointing hand's image", image(24, 8, 2, 0xff000005), CursorShape::pointingHand},
      {"crosshair's image", image(24, 12, 12, 0xff000003), CursorShape::crosshair},
      {"busy: crosshair's size and hot spot, other pixels", image(24, 12, 12, 0xff000004), CursorShape::arrow},
      {"open hand told from closed hand by pixels", image(24, 12, 8, 0xff000006), CursorShape::openHand},
      {"closed hand found under its alias", image(24, 12, 8, 0xff000007), CursorShape::closedHand},
      {"two candidates, neither's pixels", image(24, 12, 8, 0xff0000ff), CursorShape::arrow},
      {"size nobody has", image(32, 12, 12, 0xff000003), CursorShape::arrow},
      {"pixels unknown, one candidate", CursorImage{24, 24, 8, 2, {}, {}}, CursorShape::pointingHand},
      {"pixels unknown, two candidates", CursorImage{24, 24, 12, 8, {}, {}}, CursorShape::arrow},
  };
  for (const Case &c : cases)
    EXPECT_EQ(observer->classify(c.cursor), c.shape) << c.what;
  // The comparison includes order. Busy is absent even though the theme has a "watch" image.
  EXPECT_EQ(
      observer->recognisedShapes(),
      (std::vector<CursorShape>{CursorShape::arrow, CursorShape::iBeam, CursorShape::crosshair,
                                CursorShape::pointingHand, CursorShape::openHand, CursorShape::closedHand,
                                CursorShape::resizeLeftRight, CursorShape::resizeUpDown, CursorShape::notAllowed}));
  // The theme has no "closedhand" entry, so these pixels can only come from "grabbing".
  EXPECT_EQ(observer->referenceCursor(CursorShape::closedHand)->pixels, image(24, 12, 8, 0xff000007).pixels);
  EXPECT_FALSE(observer->referenceCursor(CursorShape::busy));
}

// Four polls give three reports: arrow at t0, nothing for the same arrow a second later, the hand
// at 2s, and the same hand again at 3s because the reset cleared the current shape.
TEST_F(SystemCursorObserverTest, ReportsChangesOnlyAndAgainAfterReset) {
  source->shown = image(24, 4, 4, 0xff000001);
  observer->poll(true, t0);
  observer->poll(true, t0 + 1s);
  source->shown = image(24, 8, 2, 0xff000005);
  observer->poll(true, t0 + 2s);
  observer->reset();
  EXPECT_EQ(observer->current(), std::nullopt);
  observer->poll(true, t0 + 3s);
  EXPECT_EQ(reported,
            (std::vector<CursorShape>{CursorShape::arrow, CursorShape::pointingHand, CursorShape::pointingHand}));
  EXPECT_EQ(observer->current(), CursorShape::pointingHand);
}

// No image has been set when the first poll runs, yet that read still starts the throttle: the
// poll 30ms later leaves the count at 1 and waits as a trailing poll.
TEST_F(SystemCursorObserverTest, UnreadableCursorReportsNothingButCountsAsAPoll) {
  observer->poll(false, t0);
  EXPECT_EQ(source->reads(), 1);
  EXPECT_TRUE(reported.empty());
  source->shown = image(24, 4, 4, 0xff000001);
  observer->poll(false, t0 + 30ms);
  EXPECT_EQ(source->reads(), 1);
  EXPECT_TRUE(observer->hasTrailingPoll());
}

TEST_F(SystemCursorObserverTest, ThrottledPollsBecomeOneTrailingForcedPoll) {
  source->shown = image(24, 4, 4, 0xff000001);
  observer->poll(false, t0);
  source->shown = image(24, 8, 2, 0xff000005);
  observer->poll(false, t0 + 30ms);
  observer->poll(false, t0 + 40ms);
  // Third request while throttled; it must join the trailing poll already pending, not add
  // another.
  observer->pollAfterInput();
  EXPECT_EQ(source->reads(), 1);
  EXPECT_TRUE(observer->hasTrailingPoll());
  ASSERT_TRUE(testing::runUntil([&] { return source->reads() == 2; }, 5s));
  EXPECT_FALSE(observer->hasTrailingPoll());
  // Keeps the loop running after the trailing poll so that a second one would show up as a third
  // read.
  testing::runFor(200ms);
  EXPECT_EQ(source->reads(), 2);
  EXPECT_EQ(reported, (std::vector<CursorShape>{CursorShape::arrow, CursorShape::pointingHand}));
}

TEST_F(SystemCursorObserverTest, ResetCancelsTheTrailingPollAndADroppedObserverIsNeverPolled) {
  source->shown = image(24, 4, 4, 0xff000001);
  observer->pollAfterInput();
  observer->reset();
  EXPECT_FALSE(observer->hasTrailingPoll());
  // Arms a trailing poll again so that the observer is destroyed with one pending.
  observer->pollAfterInput();
  // This is the unique_ptr's reset, which destroys the observer and its source, unlike the
  // observer's own reset above. The source pointer must not be used from here on.
  observer.reset();
  // Gives a leftover timer the chance to fire; a stray poll would read the arrow set above and add
  // it to the reports.
  testing::runFor(200ms);
  EXPECT_TRUE(reported.empty());
}

}  // namespace
}  // namespace farhand
