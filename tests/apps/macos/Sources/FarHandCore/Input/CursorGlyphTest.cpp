#include <gtest/gtest.h>

#include <numbers>

#include "FarHandCore/Input/CursorGlyph.h"

namespace farhand {
namespace {

void expectBounds(const QPainterPath &path, double left, double top, double right, double bottom) {
  const QRectF bounds = path.boundingRect();
  EXPECT_NEAR(bounds.left(), left, 1e-6);
  EXPECT_NEAR(bounds.top(), top, 1e-6);
  EXPECT_NEAR(bounds.right(), right, 1e-6);
  EXPECT_NEAR(bounds.bottom(), bottom, 1e-6);
}

TEST(CursorGlyphTest, OutlinesSitOnTheirHotSpots) {
  expectBounds(CursorGlyph::path(CursorShape::arrow), 0, 0, 11.6, 18.4);
  EXPECT_EQ(CursorGlyph::arrow().elementAt(0).x, 0);
  EXPECT_EQ(CursorGlyph::arrow().elementAt(0).y, 0);
  expectBounds(CursorGlyph::path(CursorShape::iBeam), -4, -9, 4, 9);
  expectBounds(CursorGlyph::path(CursorShape::crosshair), -10.5, -10.5, 10.5, 10.5);
  expectBounds(CursorGlyph::path(CursorShape::busy), -6, -9, 6, 9);
  expectBounds(CursorGlyph::path(CursorShape::pointingHand), -7, 0, 10, 22);
  expectBounds(CursorGlyph::path(CursorShape::openHand), -10, -11, 7.6, 11);
  expectBounds(CursorGlyph::path(CursorShape::closedHand), -9, -6.5, 7.6, 9);
}

TEST(CursorGlyphTest, DoubleArrowsTurnWithTheirShape) {
  expectBounds(CursorGlyph::path(CursorShape::resizeLeftRight), -11, -5, 11, 5);
  expectBounds(CursorGlyph::path(CursorShape::resizeUpDown), -5, -11, 5, 11);
  // With y downward, -pi/4 puts the right-hand tip up and to the right (north-east).
  const QPainterPath northEast = CursorGlyph::path(CursorShape::resizeDiagonalNESW);
  const double reach = 11 / std::numbers::sqrt2;
  EXPECT_TRUE(northEast.contains(QPointF(reach - 0.5, -(reach - 0.5))));
  EXPECT_FALSE(northEast.contains(QPointF(reach - 0.5, reach - 0.5)));
  const QPainterPath northWest = CursorGlyph::path(CursorShape::resizeDiagonalNWSE);
  EXPECT_TRUE(northWest.contains(QPointF(reach - 0.5, reach - 0.5)));
  EXPECT_FALSE(northWest.contains(QPointF(reach - 0.5, -(reach - 0.5))));
}

TEST(CursorGlyphTest, NotAllowedIsARingWithABar) {
  const QPainterPath &glyph = CursorGlyph::notAllowed();
  expectBounds(glyph, -9.2, -9.2, 9.2, 9.2);
  EXPECT_TRUE(glyph.contains(QPointF(8, 0)));    // on the ring
  EXPECT_FALSE(glyph.contains(QPointF(5, -3)));  // inside the ring, off the bar
  EXPECT_TRUE(glyph.contains(QPointF(3, 3)));    // on the bar, top left to bottom right
  EXPECT_FALSE(glyph.contains(QPointF(3, -3)));  // the other diagonal is open
  EXPECT_TRUE(glyph.contains(QPointF(0, 0)));
}

TEST(CursorGlyphTest, FingersAreRoundedByHalfTheirWidthAtMost) {
  // A 3.2-wide finger with a 1.6 radius ends in a half circle: its top corner is outside.
  const QPainterPath &hand = CursorGlyph::openHand();
  EXPECT_TRUE(hand.contains(QPointF(8.8 - 10, 0.2 - 11)));     // top middle of the tallest finger
  EXPECT_FALSE(hand.contains(QPointF(7.25 - 10, 0.05 - 11)));  // its rounded-off corner
  EXPECT_EQ(&CursorGlyph::openHand(), &hand);                  // built once
}

}  // namespace
}  // namespace farhand
