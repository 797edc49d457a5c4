/*
 * Builds rounded-rectangle paths and paints them as fills, inner strokes and circles. The drawing
 * methods share effectiveRadius() through roundedRect(), so a fill and a stroke given the same
 * rectangle and radius line up, and painter state is restored after drawing.
 */
#include "TolvaneDesign/Components/TolvaneShape.h"

#include <QPainter>
#include <algorithm>

namespace TolvaneDesign {

qreal TolvaneShape::effectiveRadius(const QRectF &rect, qreal radius) {
  // A radius of 100 on a 32 × 18 rectangle becomes 9; a negative radius becomes 0, a square
  // corner.
  return std::max<qreal>(0, std::min({radius, rect.width() / 2, rect.height() / 2}));
}

QPainterPath TolvaneShape::roundedRect(const QRectF &rect, qreal radius) {
  QPainterPath path;
  const qreal r = effectiveRadius(rect, radius);
  path.addRoundedRect(rect, r, r);
  return path;
}

void TolvaneShape::fill(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color) {
  if (color.alpha() == 0 || rect.isEmpty()) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawPath(roundedRect(rect, radius));
  painter.restore();
}

void TolvaneShape::strokeInside(QPainter &painter, const QRectF &rect, qreal radius, qreal lineWidth,
                                const QColor &color) {
  if (color.alpha() == 0 || lineWidth <= 0 || rect.isEmpty()) return;
  // A pen is centred on its path, so moving the path in by half the width keeps the line inside:
  // width 2 and radius 8 on 100 × 40 give a 98 × 38 path of radius 7.
  const qreal inset = lineWidth / 2;
  const QRectF inner = rect.adjusted(inset, inset, -inset, -inset);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(color, lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  pen.setMiterLimit(10);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // The inset path keeps the radius of the outer edge minus the inset, so the stroke's outer edge
  // follows the fill exactly.
  painter.drawPath(roundedRect(inner, std::max<qreal>(0, effectiveRadius(rect, radius) - inset)));
  painter.restore();
}

void TolvaneShape::fillCircle(QPainter &painter, const QRectF &rect, const QColor &color) {
  const qreal side = std::min(rect.width(), rect.height());
  const QRectF circle(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
  fill(painter, circle, side / 2, color);
}

}  // namespace TolvaneDesign
