/*
 * Draws a gesture row by hand: a symbol column, then the name, with a hover highlight. The
 * constructor takes the texts from the gesture and ties clicks to the action. sizeHint() and
 * paintEvent() share the same constants and font, so a change to the spacing in one must be made
 * in the other. The enter and leave events flip hovering_ and ask for a repaint.
 */
#include "FarHand/Session/GestureButton.h"

#include <QPainter>

#include "FarHand/Session/GesturePalette.h"
#include "TolvaneDesign/Components/TolvaneSymbol.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneFont.h"
#include "TolvaneDesign/Tokens/TolvaneRadius.h"
#include "TolvaneDesign/Tokens/TolvaneSpace.h"

namespace FarHand {

using namespace TolvaneDesign;

namespace {
constexpr int symbolColumn = 18;
constexpr int verticalPadding = TolvaneSpace::s - 3;
}  // namespace

GestureButton::GestureButton(farhand::GestureName gesture, std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent), gesture_(gesture) {
  const QString name = QString::fromUtf8(farhand::displayName(gesture));
  setText(name);
  setObjectName(QString("gesture.%1").arg(QString::fromUtf8(farhand::wireName(gesture))));
  setAccessibleName(name);
  setToolTip(GesturePalette::help(gesture));
  setFont(TolvaneFont::callout());
  setCursor(Qt::ArrowCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // An empty action is not connected, so the button still draws and hovers but a click does
  // nothing.
  if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

QSize GestureButton::sizeHint() const {
  const QFontMetrics metrics(font());
  // Three gaps: before the symbol, between symbol and text, and after the text.
  return {TolvaneSpace::s * 3 + symbolColumn + metrics.horizontalAdvance(text()),
          std::max(symbolColumn, metrics.height()) + 2 * verticalPadding};
}

void GestureButton::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (hovering_) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(TolvaneColor::surfaceMuted.resolve(*this));
    painter.drawRoundedRect(QRectF(rect()), TolvaneRadius::small, TolvaneRadius::small);
  }
  // Centred vertically: at height 30 the 18-wide box starts at (30 - 18) / 2 = 6, and the inset of
  // 2 per side leaves a 14 by 14 symbol.
  const QRectF symbolBox(TolvaneSpace::s, (height() - symbolColumn) / 2.0, symbolColumn, symbolColumn);
  TolvaneSymbol::paint(painter, symbolBox.adjusted(2, 2, -2, -2), QString::fromUtf8(farhand::symbolName(gesture_)),
                       (hovering_ ? TolvaneColor::accent : TolvaneColor::textSecondary).resolve(*this));
  painter.setPen(TolvaneColor::textPrimary.resolve(*this));
  painter.setFont(font());
  // At the hinted width this leaves exactly the text's advance, as QRectF::right() is x plus
  // width.
  const QRectF textBox(symbolBox.right() + TolvaneSpace::s, 0, width() - symbolBox.right() - 2 * TolvaneSpace::s, height());
  painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, text());
}

void GestureButton::enterEvent(QEnterEvent *event) {
  hovering_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void GestureButton::leaveEvent(QEvent *event) {
  hovering_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

}  // namespace FarHand
