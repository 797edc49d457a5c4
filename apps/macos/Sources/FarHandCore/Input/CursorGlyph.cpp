/*
 * Builds cursor outlines as filled paths whose hot spot lies at the origin, so moving a path to
 * the pointer position puts the hot spot there. The fixed shapes are built on first use, kept in
 * function-local statics and handed out by reference, while the double arrow is built anew for its
 * angle on each call. path() chooses among them by shape and returns a path by value. The helpers
 * set the winding fill rule again after operations that yield a new path.
 */
#include "FarHandCore/Input/CursorGlyph.h"

#include <QPainterPathStroker>
#include <QPointF>
#include <QRectF>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace farhand {
namespace {

// Needs at least one point, as front() is read unchecked. Each point is shifted by the hot spot:
// the I-beam's corner (0, 0) with hot spot (4, 9) ends up at (-4, -9).
QPainterPath polygon(const std::vector<QPointF> &points, QPointF hotSpot) {
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  path.moveTo(points.front() - hotSpot);
  for (std::size_t index = 1; index < points.size(); ++index)
    path.lineTo(points[index] - hotSpot);
  path.closeSubpath();
  return path;
}

QPainterPath roundedRect(const QRectF &rect, double radius) {
  // Limits the radius to half the shorter side. A finger 3.6 wide with radius 1.8 gets fully round
  // ends, while a larger radius would be cut to 1.8.
  const double corner = std::min({radius, rect.width() / 2, rect.height() / 2});
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  path.addRoundedRect(rect, corner, corner);
  return path;
}

// Merges the rectangles into one outline, so that stroking the result draws no lines where they
// overlap. The list must not be empty.
QPainterPath unionOf(const std::vector<QRectF> &rects, double radius, QPointF hotSpot) {
  QPainterPath result = roundedRect(rects.front().translated(-hotSpot), radius);
  for (std::size_t index = 1; index < rects.size(); ++index) {
    result = result.united(roundedRect(rects[index].translated(-hotSpot), radius));
    result.setFillRule(Qt::WindingFill);
  }
  return result;
}

QPainterPath buildNotAllowed() {
  QPainterPath circle;
  // Centred on the origin, which is the hot spot, so this glyph needs no shift.
  circle.addEllipse(QRectF(-8, -8, 16, 16));
  QPainterPathStroker stroker;
  stroker.setWidth(2.4);
  stroker.setCapStyle(Qt::FlatCap);
  stroker.setJoinStyle(Qt::MiterJoin);
  stroker.setMiterLimit(4);
  // The stroke becomes an area of its own: 2.4 wide along radius 8, it covers radii 6.8 to 9.2.
  QPainterPath ring = stroker.createStroke(circle);
  ring.setFillRule(Qt::WindingFill);

  QPainterPath bar;
  // The bar ends at x = -8 and 8, in the middle of the ring's band, so the union has neither a gap
  // nor ends sticking out.
  bar.addRect(QRectF(-8, -1.2, 16, 2.4));
  bar = QTransform().rotateRadians(std::numbers::pi / 4).map(bar);
  bar.setFillRule(Qt::WindingFill);

  QPainterPath glyph = ring.united(bar);
  glyph.setFillRule(Qt::WindingFill);
  return glyph;
}

}  // namespace

const QPainterPath &CursorGlyph::arrow() {
  static const QPainterPath path =
      polygon({{0, 0}, {0, 16.5}, {4.2, 12.7}, {6.8, 18.4}, {9.3, 17.2}, {6.7, 11.7}, {11.6, 11.4}}, {0, 0});
  return path;
}

const QPainterPath &CursorGlyph::iBeam() {
  static const QPainterPath path = polygon({{0, 0},
                                            {8, 0},
                                            {8, 1.6},
                                            {4.8, 1.6},
                                            {4.8, 16.4},
                                            {8, 16.4},
                                            {8, 18},
                                            {0, 18},
                                            {0, 16.4},
                                            {3.2, 16.4},
                                            {3.2, 1.6},
                                            {0, 1.6}},
                                           {4, 9});
  return path;
}

const QPainterPath &CursorGlyph::crosshair() {
  // Both arms are 1.8 wide, from 9.6 to 11.4, which centres them on the hot spot at 10.5 in a
  // square of 21.
  static const QPainterPath path = polygon({{9.6, 0},
                                            {11.4, 0},
                                            {11.4, 9.6},
                                            {21, 9.6},
                                            {21, 11.4},
                                            {11.4, 11.4},
                                            {11.4, 21},
                                            {9.6, 21},
                                            {9.6, 11.4},
                                            {0, 11.4},
                                            {0, 9.6},
                                            {9.6, 9.6}},
                                           {10.5, 10.5});
  return path;
}

const QPainterPath &CursorGlyph::hourglass() {
  static const QPainterPath path =
      polygon({{0, 0}, {12, 0}, {12, 2}, {7.2, 9}, {12, 16}, {12, 18}, {0, 18}, {0, 16}, {4.8, 9}, {0, 2}}, {6, 9});
  return path;
}

const QPainterPath &CursorGlyph::pointingHand() {
  static const QPainterPath path =
      unionOf({{5, 0, 4, 12}, {3, 9, 14, 13}, {9, 7, 3.6, 6}, {12.4, 8, 3.6, 6}, {0, 12, 5, 5}}, 1.8, {7, 0});
  return path;
}

const QPainterPath &CursorGlyph::openHand() {
  static const QPainterPath path = unionOf(
      {{3, 10, 14, 12}, {3.6, 2, 3.2, 11}, {7.2, 0, 3.2, 13}, {10.8, 1, 3.2, 12}, {14.4, 3.5, 3.2, 9.5}, {0, 12, 5, 4}},
      1.6, {10, 11});
  return path;
}

const QPainterPath &CursorGlyph::closedHand() {
  // Shares the hot spot (10, 11) with the open hand, with the fingers starting at y = 4.5 or lower
  // instead of reaching up to 0.
  static const QPainterPath path = unionOf(
      {{3, 8, 14, 12}, {3.6, 5, 3.2, 5}, {7.2, 4.5, 3.2, 5}, {10.8, 4.5, 3.2, 5}, {14.4, 5.5, 3.2, 5}, {1, 11, 5, 4}},
      1.6, {10, 11});
  return path;
}

const QPainterPath &CursorGlyph::notAllowed() {
  static const QPainterPath path = buildNotAllowed();
  return path;
}

QPainterPath CursorGlyph::doubleArrow(double angle) {
  // Symmetrical about the origin, from -11 to 11, so turning it keeps the hot spot in the centre.
  const QPainterPath flat = polygon(
      {{-11, 0}, {-6, -5}, {-6, -1.3}, {6, -1.3}, {6, -5}, {11, 0}, {6, 5}, {6, 1.3}, {-6, 1.3}, {-6, 5}}, {0, 0});
  // A NaN or infinite angle would spoil every coordinate, so the horizontal arrow is returned
  // instead.
  if (!std::isfinite(angle)) return flat;
  QPainterPath rotated = QTransform().rotateRadians(angle).map(flat);
  rotated.setFillRule(Qt::WindingFill);
  return rotated;
}

QPainterPath CursorGlyph::path(CursorShape shape) {
  switch (shape) {
    case CursorShape::arrow:
      return arrow();
    case CursorShape::iBeam:
      return iBeam();
    case CursorShape::crosshair:
      return crosshair();
    case CursorShape::pointingHand:
      return pointingHand();
    case CursorShape::openHand:
      return openHand();
    case CursorShape::closedHand:
      return closedHand();
    case CursorShape::resizeLeftRight:
      return doubleArrow(0);
    case CursorShape::resizeUpDown:
      return doubleArrow(std::numbers::pi / 2);
    case CursorShape::resizeDiagonalNESW:
      // With y growing downwards, a negative angle turns anticlockwise on screen: the tip (11, 0)
      // moves to about (7.8, -7.8), the upper right.
      return doubleArrow(-std::numbers::pi / 4);
    case CursorShape::resizeDiagonalNWSE:
      return doubleArrow(std::numbers::pi / 4);
    case CursorShape::notAllowed:
      return notAllowed();
    case CursorShape::busy:
      return hourglass();
  }
  // Reached only by a value that matches none of the cases, such as a number cast to the enum.
  return arrow();
}

}  // namespace farhand
