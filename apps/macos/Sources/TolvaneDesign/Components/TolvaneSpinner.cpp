/*
 * Paints a quarter arc over a faint full ring, turned by an endlessly looping animation. Show and
 * hide events start and stop that animation; its value changes store the angle and request the
 * repaint that reads it.
 */
#include "TolvaneDesign/Components/TolvaneSpinner.h"

#include <QPainter>
#include <QVariantAnimation>

namespace TolvaneDesign {

TolvaneSpinner::TolvaneSpinner(TolvaneDynamicColor color, int diameter, QWidget *parent)
    : QWidget(parent), color_(color), diameter_(diameter), turn_(new QVariantAnimation(this)) {
  setFixedSize(diameter, diameter);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  turn_->setStartValue(0.0);
  turn_->setEndValue(360.0);
  turn_->setDuration(1000);
  // A loop count of -1 never finishes, so the animation runs until hideEvent() stops it.
  turn_->setLoopCount(-1);
  connect(turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
    angle_ = value.toReal();
    update();
  });
}

bool TolvaneSpinner::isSpinning() const { return turn_->state() == QAbstractAnimation::Running; }

void TolvaneSpinner::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  turn_->start();
}

void TolvaneSpinner::hideEvent(QHideEvent *event) {
  QWidget::hideEvent(event);
  turn_->stop();
}

void TolvaneSpinner::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Diameter 16 gives a line of 2; below 12 the minimum of 1.5 applies.
  const qreal line = std::max(1.5, diameter_ / 8.0);
  // Half the pen's width falls outside the ellipse, so this inset keeps the stroke clear of the
  // widget's edge.
  const QRectF ring = QRectF(rect()).adjusted(line, line, -line, -line);
  QColor faint = color_.resolve(*this);
  faint.setAlphaF(faint.alphaF() * 0.25f);
  painter.setPen(QPen(faint, line));
  painter.drawEllipse(ring);
  painter.setPen(QPen(color_.resolve(*this), line, Qt::SolidLine, Qt::RoundCap));
  // Qt's angles are counter-clockwise sixteenths of a degree; the arc turns clockwise.
  painter.drawArc(ring, static_cast<int>(-angle_ * 16), 90 * 16);
}

}  // namespace TolvaneDesign
