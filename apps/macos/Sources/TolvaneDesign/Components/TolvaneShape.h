// The kit's one surface shape: a rounded rectangle whose radius never exceeds half its shorter side
// (so TolvaneRadius::pill makes a capsule), filled, and stroked with the line kept inside the shape.
//
// Corners are circular arcs; Qt draws no smoothed (continuous) corner, and at the kit's radii the
// difference is below a pixel.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace TolvaneDesign {

class TolvaneShape {
 public:
  TolvaneShape() = delete;

  // `radius`, limited to half the shorter side of `rect`.
  static qreal effectiveRadius(const QRectF &rect, qreal radius);
  static QPainterPath roundedRect(const QRectF &rect, qreal radius);

  // Fills the rounded rectangle, anti-aliased. A fully transparent colour draws nothing.
  static void fill(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color);
  // Strokes it `lineWidth` wide with the line inside the shape (the path inset by half the width),
  // butt caps, miter joins, miter limit 10.
  static void strokeInside(QPainter &painter, const QRectF &rect, qreal radius, qreal lineWidth, const QColor &color);
  // A circle filling `rect`'s shorter side, centred.
  static void fillCircle(QPainter &painter, const QRectF &rect, const QColor &color);
};

}  // namespace TolvaneDesign
