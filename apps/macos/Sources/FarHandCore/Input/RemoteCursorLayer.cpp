/*
 * Draws a cursor outline in a widget refitted around it. A new path or position goes through
 * place(), which sets the geometry and the offset that paintEvent() translates by, so both must
 * change together.
 */
#include "FarHandCore/Input/RemoteCursorLayer.h"

#include <QPainter>
#include <QPen>

namespace farhand {
namespace {

constexpr double kStrokeWidth = 1.2;
// Half the stroke lies outside the outline; one more point keeps antialiased edges whole.
constexpr double kMargin = kStrokeWidth / 2 + 1;

}  // namespace

RemoteCursorLayer::RemoteCursorLayer(QWidget *parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);
  hide();
}

void RemoteCursorLayer::setPath(const QPainterPath &path) {
  path_ = path;
  place();
}

void RemoteCursorLayer::setPosition(QPointF position) {
  position_ = position;
  place();
}

void RemoteCursorLayer::place() {
  const QRectF extent = path_.boundingRect().adjusted(-kMargin, -kMargin, kMargin, kMargin).translated(position_);
  const QRect aligned = extent.toAlignedRect();
  // Widget geometry is in whole units, so the fraction survives only here: a hot spot at x 10.5
  // whose extent starts at 8.9 gives a left edge of 8 and an offset of 2.5.
  offset_ = position_ - QPointF(aligned.topLeft());
  setGeometry(aligned);
  update();
}

void RemoteCursorLayer::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(offset_);
  painter.fillPath(path_, Qt::black);
  QPen pen(Qt::white, kStrokeWidth);
  pen.setJoinStyle(Qt::RoundJoin);
  painter.strokePath(path_, pen);
}

}  // namespace farhand
