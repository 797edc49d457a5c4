// Vector outlines of the host's cursor shapes, drawn by the controller at the pointer position
// (filled, then stroked). Points with x to the right and y downward, each outline placed so that
// its hot spot is the origin. Unions use the nonzero (winding) fill rule.
//
// The shared outlines are built on first use, once per process and thread-safely, and never
// change; the double arrows are built on every call. No bitmap is made.
#pragma once

#include <QPainterPath>

#include "FarHandCore/Capture/CursorShape.h"

namespace farhand {

class CursorGlyph {
 public:
  static const QPainterPath &arrow();
  static const QPainterPath &iBeam();
  static const QPainterPath &crosshair();
  static const QPainterPath &pointingHand();
  static const QPainterPath &openHand();
  static const QPainterPath &closedHand();
  static const QPainterPath &notAllowed();
  static const QPainterPath &hourglass();

  // A double arrow 22 points long, rotated by angle radians (positive turns clockwise on screen).
  static QPainterPath doubleArrow(double angle);

  // The outline drawn for a shape: the resize shapes are double arrows at 0, pi/2, -pi/4 (north-east)
  // and +pi/4 (north-west), the busy shape is the hourglass.
  static QPainterPath path(CursorShape shape);
};

}  // namespace farhand
