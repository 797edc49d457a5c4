/*
 * Draws the icon from fixed coordinates, which pixmap() scales to the requested side and icon()
 * uses once for each of eight sizes, so small icons are redrawn from the shapes instead of shrunk
 * from a large bitmap.
 */
#include "FarHand/Entry/ApplicationIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace farhand {

QPixmap ApplicationIcon::pixmap(int side) {
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // The icon file's 128-unit canvas.
  painter.scale(side / 128.0, side / 128.0);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x0E, 0x6F, 0x7A));
  painter.drawRoundedRect(QRectF(4, 4, 120, 120), 28, 28);
  // The pen width is in canvas units too: at side 32 the scale is 0.25, so this line is 1.75
  // pixels wide.
  QPen line(Qt::white, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(line);
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(QRectF(24, 34, 80, 52), 8, 8);
  painter.drawLine(QPointF(52, 100), QPointF(76, 100));
  QPainterPath tick;
  tick.moveTo(50, 60);
  tick.lineTo(62, 70);
  tick.lineTo(80, 50);
  painter.drawPath(tick);
  painter.end();
  return pixmap;
}

QIcon ApplicationIcon::icon() {
  QIcon icon;
  for (const int side : {16, 22, 24, 32, 48, 64, 128, 256}) icon.addPixmap(pixmap(side));
  return icon;
}

}  // namespace farhand
