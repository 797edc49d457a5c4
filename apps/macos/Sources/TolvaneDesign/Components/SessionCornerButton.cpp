/*
 * Draws a round button whose look depends on one hover value. Enter and leave events go through
 * setHovering(), which starts the transition; the current...() methods turn its value into
 * opacity, border and shadow. paintEvent() reads the first two, while the shadow is set on the
 * widget from outside painting, so each step of the transition applies it again.
 */
#include "TolvaneDesign/Components/SessionCornerButton.h"

#include <QEnterEvent>
#include <QPainter>

#include "TolvaneDesign/Components/TolvaneMaterial.h"
#include "TolvaneDesign/Components/TolvaneShape.h"
#include "TolvaneDesign/Components/TolvaneSymbol.h"
#include "TolvaneDesign/Components/TolvaneTransition.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneElevation.h"

namespace TolvaneDesign {

namespace {
constexpr int symbolSize = 11;
}  // namespace

SessionCornerButton::SessionCornerButton(const QString &symbol, const QString &help, std::function<void()> action,
                                         QWidget *parent)
    : QAbstractButton(parent), symbol_(symbol), hover_(new TolvaneTransition(this, TolvaneMotion::quick)) {
  setFixedSize(diameter, diameter);
  setToolTip(help);
  setAccessibleName(help);
  // An empty action is left unconnected, since calling an empty std::function throws.
  if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
  connect(hover_, &TolvaneTransition::valueChanged, this, [this] { applyShadow(); });
  // Sets the resting shadow, before any hover has changed the value. It reads hover_, which must
  // exist by then.
  applyShadow();
}

qreal SessionCornerButton::currentOpacity() const { return TolvaneTransition::blend(0.55, 1.0, hover_->value()); }

qreal SessionCornerButton::currentBorderOpacity() const { return TolvaneTransition::blend(0.1, 0.22, hover_->value()); }

// All four parts use the same t, so opacity, blur and offsets move together.
TolvaneShadow SessionCornerButton::currentShadow() const {
  const TolvaneShadow low = shadowOf(TolvaneElevation::low);
  const TolvaneShadow high = shadowOf(TolvaneElevation::high);
  const qreal t = hover_->value();
  return {TolvaneTransition::blend(low.opacity, high.opacity, t),
          TolvaneTransition::blend(low.blurRadius, high.blurRadius, t),
          TolvaneTransition::blend(low.xOffset, high.xOffset, t),
          TolvaneTransition::blend(low.yOffset, high.yOffset, t)};
}

void SessionCornerButton::applyShadow() { tolvaneShadow(*this, currentShadow(), TolvaneRadius::pill); }

void SessionCornerButton::setHovering(bool hovering) {
  // A repeated event with the same state does not start the transition again.
  if (hovering_ == hovering) return;
  hovering_ = hovering;
  hover_->setOn(hovering);
}

void SessionCornerButton::enterEvent(QEnterEvent *event) {
  QAbstractButton::enterEvent(event);
  setHovering(true);
}

void SessionCornerButton::leaveEvent(QEvent *event) {
  QAbstractButton::leaveEvent(event);
  setHovering(false);
}

// Tests the centre of the pixel, hence the 0.5, against the circle of radius 14 about (14, 14).
// Pixel (4, 4) is 9.5 off on both axes, 180.5 against 196, and hits; (3, 3) is 10.5 off, 220.5,
// and misses. QRectF is used because the integer QRect centre would be (13, 13).
bool SessionCornerButton::hitButton(const QPoint &position) const {
  const QPointF centre = QRectF(rect()).center();
  const QPointF offset = QPointF(position) + QPointF(0.5, 0.5) - centre;
  return offset.x() * offset.x() + offset.y() * offset.y() <= (diameter / 2.0) * (diameter / 2.0);
}

void SessionCornerButton::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  // Applies to everything drawn below, so the border is faded twice: at rest 0.1 times 0.55 gives
  // 0.055.
  painter.setOpacity(currentOpacity());
  const QRectF box(rect());
  TolvaneShape::fill(painter, box, diameter / 2.0, TolvaneMaterial::ultraThin.resolve(*this));
  TolvaneShape::strokeInside(painter, box, diameter / 2.0, 1,
                             TolvaneColor::onStage.withOpacity(currentBorderOpacity()).resolve(*this));
  const QRectF glyph(box.center().x() - symbolSize / 2.0, box.center().y() - symbolSize / 2.0, symbolSize, symbolSize);
  TolvaneSymbol::paint(painter, glyph, symbol_, TolvaneColor::textPrimary.resolve(*this));
}

}  // namespace TolvaneDesign
