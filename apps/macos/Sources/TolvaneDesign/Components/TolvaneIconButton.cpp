/*
 * Turns one hover flag into the button's look: the enter, leave and enabled-change handlers set it
 * through setHovering(), which schedules a repaint when it changes, and painting derives both
 * colours from it. Clicks go from the base class's signal to the action given at construction.
 */
#include "TolvaneDesign/Components/TolvaneIconButton.h"

#include <QEnterEvent>
#include <QPainter>

#include "TolvaneDesign/Components/TolvaneShape.h"
#include "TolvaneDesign/Components/TolvaneSymbol.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneRadius.h"

namespace TolvaneDesign {

TolvaneIconButton::TolvaneIconButton(const QString &symbol, const QString &help, std::function<void()> action,
                                     QWidget *parent)
    : QAbstractButton(parent), symbol_(symbol) {
  setFixedSize(24, 24);
  setToolTip(help);
  setAccessibleName(help);
  // An empty function is left unconnected, since calling one would throw std::bad_function_call.
  if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

QColor TolvaneIconButton::currentSymbolColor() const {
  return (hovering_ ? TolvaneColor::accent : TolvaneColor::textSecondary).resolve(*this);
}

QColor TolvaneIconButton::currentFill() const {
  return (hovering_ ? TolvaneColor::surfaceMuted : TolvaneColor::clear).resolve(*this);
}

void TolvaneIconButton::setHovering(bool hovering) {
  if (hovering_ == hovering) return;
  hovering_ = hovering;
  update();
}

void TolvaneIconButton::enterEvent(QEnterEvent *event) {
  QAbstractButton::enterEvent(event);
  // Qt also delivers enter events to disabled widgets, so the flag takes the enabled state.
  setHovering(isEnabled());
}

void TolvaneIconButton::leaveEvent(QEvent *event) {
  QAbstractButton::leaveEvent(event);
  setHovering(false);
}

void TolvaneIconButton::changeEvent(QEvent *event) {
  QAbstractButton::changeEvent(event);
  // Disabling under a resting pointer brings no leave event, so the highlight is dropped here.
  if (event->type() == QEvent::EnabledChange && !isEnabled()) setHovering(false);
}

void TolvaneIconButton::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const QRectF box(rect());
  TolvaneShape::fill(painter, box, TolvaneRadius::small, currentFill());
  const QRectF glyph(box.center().x() - 6, box.center().y() - 6, 12, 12);
  TolvaneSymbol::paint(painter, glyph, symbol_, currentSymbolColor());
}

}  // namespace TolvaneDesign
