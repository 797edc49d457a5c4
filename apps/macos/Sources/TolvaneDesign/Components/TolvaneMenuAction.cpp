/*
 * Lays out and paints one row by hand: sizeHint() and paintEvent() add up the same padding and
 * column constants, so a change to the arrangement has to be made in both. The hover flag follows
 * the pointer even while the row is disabled, and the colour getters check the enabled state when
 * painting.
 */
#include "TolvaneDesign/Components/TolvaneMenuAction.h"

#include <QEnterEvent>
#include <QPainter>

#include "TolvaneDesign/Components/TolvaneShape.h"
#include "TolvaneDesign/Components/TolvaneSymbol.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneFont.h"
#include "TolvaneDesign/Tokens/TolvaneRadius.h"
#include "TolvaneDesign/Tokens/TolvaneSpace.h"

namespace TolvaneDesign {

namespace {
constexpr int symbolColumn = 16;
constexpr int symbolSize = 12;
constexpr int horizontalPadding = TolvaneSpace::s;
constexpr int verticalPadding = TolvaneSpace::s - 2;
}  // namespace

TolvaneMenuAction::TolvaneMenuAction(const QString &title, const QString &symbol, std::function<void()> action,
                                     QWidget *parent)
    : QAbstractButton(parent), symbol_(symbol) {
  setText(title);
  setFont(TolvaneFont::body());
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

QColor TolvaneMenuAction::currentForeground() const {
  return (isEnabled() ? TolvaneColor::textPrimary : TolvaneColor::textTertiary).resolve(*this);
}

QColor TolvaneMenuAction::currentFill() const {
  // Testing the enabled state here, not in enterEvent(), lets a row that is enabled under a
  // resting pointer light up without a new enter event.
  return (hovering_ && isEnabled() ? TolvaneColor::surfaceMuted : TolvaneColor::clear).resolve(*this);
}

QSize TolvaneMenuAction::sizeHint() const {
  const QFontMetrics metrics(font());
  // The height takes the larger of text and symbol, so a small font cannot make the row cut the
  // symbol.
  return {2 * horizontalPadding + symbolColumn + TolvaneSpace::s + metrics.horizontalAdvance(text()),
          2 * verticalPadding + std::max(metrics.height(), symbolSize)};
}

void TolvaneMenuAction::setHovering(bool hovering) {
  if (hovering_ == hovering) return;
  hovering_ = hovering;
  update();
}

void TolvaneMenuAction::enterEvent(QEnterEvent *event) {
  QAbstractButton::enterEvent(event);
  setHovering(true);
}

void TolvaneMenuAction::leaveEvent(QEvent *event) {
  QAbstractButton::leaveEvent(event);
  setHovering(false);
}

void TolvaneMenuAction::changeEvent(QEvent *event) {
  QAbstractButton::changeEvent(event);
  // Both colours depend on the enabled state; hovering_ is kept as it is.
  if (event->type() == QEvent::EnabledChange) update();
}

void TolvaneMenuAction::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const QRectF box(rect());
  TolvaneShape::fill(painter, box, TolvaneRadius::small, currentFill());
  const QColor color = currentForeground();
  // A 12-wide symbol in the 16-wide column leaves (16 - 12) / 2 = 2 on either side.
  const QRectF glyph(horizontalPadding + (symbolColumn - symbolSize) / 2.0, box.center().y() - symbolSize / 2.0,
                     symbolSize, symbolSize);
  TolvaneSymbol::paint(painter, glyph, symbol_, color);
  const qreal textX = horizontalPadding + symbolColumn + TolvaneSpace::s;
  painter.setFont(font());
  painter.setPen(color);
  // textX already holds the left padding, so only the right one is subtracted besides it.
  painter.drawText(QRectF(textX, 0, box.width() - textX - horizontalPadding, box.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

}  // namespace TolvaneDesign
