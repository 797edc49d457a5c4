/*
 * Draws a text-only button and calls the given action on each click. Enter and leave events flip
 * `hovering_` and request a repaint, and paintEvent() turns the flag into opacity.
 */
#include "FarHand/Host/QuietDestructiveButton.h"

#include <QPainter>

#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneFont.h"

namespace farhand {

using namespace TolvaneDesign;

QuietDestructiveButton::QuietDestructiveButton(const QString &title, std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent), font_(TolvaneFont::caption()) {
  font_.setWeight(QFont::Medium);
  setText(title);
  setAccessibleName(title);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  // An empty action is left unconnected, since calling an empty std::function throws.
  if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

QSize QuietDestructiveButton::sizeHint() const {
  // Measured with the same `font_` that paintEvent() draws with, so the two must change together.
  // Text 40 wide and 14 high gives a hint of 42 by 16.
  const QFontMetrics metrics(font_);
  return {metrics.horizontalAdvance(text()) + 2, metrics.height() + 2};
}

void QuietDestructiveButton::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setOpacity(hovering_ ? hoverOpacity : 1.0);
  painter.setFont(font_);
  painter.setPen(TolvaneColor::critical.resolve(*this));
  painter.drawText(rect(), Qt::AlignCenter, text());
}

void QuietDestructiveButton::enterEvent(QEnterEvent *event) {
  hovering_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void QuietDestructiveButton::leaveEvent(QEvent *event) {
  hovering_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

}  // namespace farhand
