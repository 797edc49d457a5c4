/*
 * Checks who controls the pointer image, the remote side or the local one, in three layers. A set
 * of conditions is first reduced to an owner; CursorOwnership then keeps those conditions between
 * updates and calls hide, unhide and the change callback only when the owner changes. The last
 * test covers the rectangles of local controls, which are tested for containment. Recording the
 * callbacks in one list lets the tests check their order as well as their number.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FarHandCore/Input/CursorOwnership.h"
#include "FarHandCore/Input/LocalControlRegions.h"

namespace farhand {
namespace {

// The simplest state that gives the remote side the pointer: five flags are set, while menu, local
// control and drag keep their defaults. Clearing any one of the five makes the owner local unless
// a drag is in progress.
CursorConditions overPicture() {
  CursorConditions c;
  c.attached = c.windowActive = c.hasPicture = c.pointerInsideView = c.pointerOverPicture = true;
  return c;
}

TEST(CursorConditionsTest, OwnerRule) {
  struct Case {
    const char *name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(CursorConditions &);
    CursorOwner owner;
  };
  const std::vector<Case> cases{
      {"over the picture", [](CursorConditions &) {}, CursorOwner::remote},
      {"menu open", [](CursorConditions &c) { c.menuTracking = true; }, CursorOwner::local},
      {"detached", [](CursorConditions &c) { c.attached = false; }, CursorOwner::local},
      {"inactive", [](CursorConditions &c) { c.windowActive = false; }, CursorOwner::local},
      {"no picture", [](CursorConditions &c) { c.hasPicture = false; }, CursorOwner::local},
      {"outside the view", [](CursorConditions &c) { c.pointerInsideView = false; }, CursorOwner::local},
      {"over the bars", [](CursorConditions &c) { c.pointerOverPicture = false; }, CursorOwner::local},
      {"over a local control", [](CursorConditions &c) { c.overLocalControl = true; }, CursorOwner::local},
      {"drag outside the view",
       [](CursorConditions &c) {
         // A drag that began on the remote side keeps its owner when the pointer leaves the view,
         // or the remote end would lose the pointer halfway. An open menu still wins over a drag.
         c.pointerInsideView = c.pointerOverPicture = false;
         c.remoteDragInProgress = true;
       },
       CursorOwner::remote},
      {"drag over a local control", [](CursorConditions &c) { c.overLocalControl = c.remoteDragInProgress = true; },
       CursorOwner::remote},
      {"drag with a menu open", [](CursorConditions &c) { c.menuTracking = c.remoteDragInProgress = true; },
       CursorOwner::local},
      {"all true but the menu", [](CursorConditions &c) { c.overLocalControl = false, c.remoteDragInProgress = true; },
       CursorOwner::remote},
  };
  for (const Case &test : cases) {
    // Starting each case from a new baseline keeps one case's changes out of the next.
    CursorConditions c = overPicture();
    test.change(c);
    EXPECT_EQ(c.owner(), test.owner) << test.name;
  }
  EXPECT_EQ(CursorConditions{}.owner(), CursorOwner::local);
}

TEST(CursorOwnerTest, RawValues) {
  EXPECT_EQ(rawValue(CursorOwner::remote), "remote");
  EXPECT_EQ(cursorOwnerFromRawValue("local"), CursorOwner::local);
  // Names are matched with exact case, and an unknown one gives no value instead of a default.
  EXPECT_EQ(cursorOwnerFromRawValue("Local"), std::nullopt);
}

class CursorOwnershipTest : public ::testing::Test {
 protected:
  // The callbacks write to the events list, so it is declared before the ownership object: it is
  // built first and destroyed last.
  CursorOwnershipTest() : ownership([this] { events.push_back("hide"); }, [this] { events.push_back("unhide"); }) {
    ownership.setOnChange([this](CursorOwner owner) { events.push_back(std::string(rawValue(owner))); });
  }
  std::vector<std::string> events;
  CursorOwnership ownership;
};

TEST_F(CursorOwnershipTest, HidesOnceAndAnnouncesOnceForRepeatedRemoteConditions) {
  ownership.update([](CursorConditions &c) { c = overPicture(); });
  // The conditions are the same again, so neither the hide call nor the announcement is repeated.
  // Hiding twice would otherwise need two unhide calls on platforms that count them.
  ownership.update([](CursorConditions &c) { c = overPicture(); });
  EXPECT_EQ(events, (std::vector<std::string>{"hide", "remote"}));
  EXPECT_TRUE(ownership.isNativeCursorHidden());
  EXPECT_EQ(ownership.owner(), CursorOwner::remote);
}

TEST_F(CursorOwnershipTest, HideAndUnhideAlternateAcrossChanges) {
  ownership.update([](CursorConditions &c) { c.attached = true; });  // still local: nothing happens
  // Each update edits the stored conditions, so the flags add up. The picture gives remote, the
  // local control local, the drag remote again despite that control, and the menu local. Each
  // change calls hide or unhide before it is announced.
  ownership.update([](CursorConditions &c) { c = overPicture(); });
  ownership.update([](CursorConditions &c) { c.overLocalControl = true; });
  ownership.update([](CursorConditions &c) { c.remoteDragInProgress = true; });
  ownership.update([](CursorConditions &c) { c.menuTracking = true; });
  EXPECT_EQ(events,
            (std::vector<std::string>{"hide", "remote", "unhide", "local", "hide", "remote", "unhide", "local"}));
  EXPECT_TRUE(ownership.conditions().menuTracking);
}

TEST_F(CursorOwnershipTest, SurrenderShowsThePointerOnce) {
  // The owner is local from the start, so there is nothing to give back and no callback runs.
  ownership.surrender();
  EXPECT_TRUE(events.empty());
  ownership.update([](CursorConditions &c) { c = overPicture(); });
  events.clear();
  // Giving up the pointer also resets the conditions to their defaults. The second call then finds
  // a local owner and stays silent.
  ownership.surrender();
  ownership.surrender();
  EXPECT_EQ(events, (std::vector<std::string>{"unhide", "local"}));
  EXPECT_EQ(ownership.conditions(), CursorConditions{});
  EXPECT_FALSE(ownership.isNativeCursorHidden());
}

TEST(LocalControlRegionsTest, DropsEmptyRectanglesAndUsesHalfOpenContainment) {
  // A rectangle without width or height covers no point, so three of the four are dropped and only
  // the 100 by 40 one remains.
  const LocalControlRegions regions({QRectF(10, 10, 0, 5), QRectF(), QRectF(0, 0, 100, 40), QRectF(5, 5, 3, 0)});
  ASSERT_EQ(regions.rects().size(), 1u);
  EXPECT_TRUE(regions.contains(QPointF(0, 0)));
  EXPECT_TRUE(regions.contains(QPointF(99.999, 39.999)));
  // Left and top edges belong to a rectangle, right and bottom edges do not. A point on the border
  // between two adjoining controls thus falls in just one of them.
  EXPECT_FALSE(regions.contains(QPointF(100, 20)));
  EXPECT_FALSE(regions.contains(QPointF(50, 40)));
  EXPECT_FALSE(regions.contains(QPointF(-0.001, 20)));

  const LocalControlRegions none({QRectF(1, 1, 0, 10)});
  EXPECT_TRUE(none.isEmpty());
  EXPECT_FALSE(none.contains(QPointF(1, 1)));
  EXPECT_EQ(none, LocalControlRegions());
  EXPECT_EQ(regions, LocalControlRegions({QRectF(0, 0, 100, 40)}));
  // A height differing by 0.0001 already makes two region sets unequal.
  EXPECT_FALSE(regions == LocalControlRegions({QRectF(0, 0, 100, 40.0001)}));
}

}  // namespace
}  // namespace farhand
