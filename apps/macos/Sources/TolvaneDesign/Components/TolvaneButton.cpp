/*
 * Paints a text button whose fill eases between a resting and a pressed colour. Qt's pressed and
 * released signals drive the transition, and paintEvent asks the current...() methods for the look
 * at that moment, so these report what is drawn, mid-press included. The colours come from
 * TolvaneButtonStyle, by kind.
 */
#include "TolvaneDesign/Components/TolvaneButton.h"

#include <QPainter>

#include "TolvaneDesign/Components/TolvaneButtonStyle.h"
#include "TolvaneDesign/Components/TolvaneShape.h"
#include "TolvaneDesign/Components/TolvaneTransition.h"
#include "TolvaneDesign/Tokens/TolvaneFont.h"
#include "TolvaneDesign/Tokens/TolvaneRadius.h"
#include "TolvaneDesign/Tokens/TolvaneSpace.h"

namespace TolvaneDesign {

namespace {
constexpr int horizontalPadding = TolvaneSpace::m;
constexpr int verticalPadding = TolvaneSpace::s - 1;
}  // namespace

TolvaneButton::TolvaneButton(const QString &text, TolvaneButtonKind kind, QWidget *parent)
    : QAbstractButton(parent), kind_(kind), press_(new TolvaneTransition(this, TolvaneMotion::quick)) {
  setText(text);
  setFont(TolvaneFont::bodyEmphasis());
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Qt also emits released when the pointer is dragged off a held button, so the fill eases back
  // then, without a click.
  connect(this, &QAbstractButton::pressed, this, [this] { press_->setOn(true); });
  connect(this, &QAbstractButton::released, this, [this] { press_->setOn(false); });
}

TolvaneButton::TolvaneButton(const QString &text, TolvaneButtonKind kind, std::function<void()> action, QWidget *parent)
    : TolvaneButton(text, kind, parent) {
  // Calling an empty std::function would throw, so without an action nothing is connected. The
  // action belongs to the connection and goes when the button does.
  if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

void TolvaneButton::setKind(TolvaneButtonKind kind) {
  // A repaint is enough, since the size depends on the text and font but not on the kind.
  kind_ = kind;
  update();
}

QColor TolvaneButton::currentFill() const {
  return TolvaneTransition::blend(TolvaneButtonStyle::fill(kind_, false).resolve(*this),
                                  TolvaneButtonStyle::fill(kind_, true).resolve(*this), press_->value());
}

QColor TolvaneButton::currentText() const { return TolvaneButtonStyle::text(kind_).resolve(*this); }

QColor TolvaneButton::currentBorder() const { return TolvaneButtonStyle::border(kind_).resolve(*this); }

double TolvaneButton::currentOpacity() const { return isEnabled() ? 1.0 : TolvaneButtonStyle::disabledOpacity; }

QSize TolvaneButton::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(text()) + 2 * horizontalPadding, metrics.height() + 2 * verticalPadding};
}

void TolvaneButton::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  // Set before any drawing, so that a disabled button's fill, border and text fade alike.
  painter.setOpacity(currentOpacity());
  const QRectF box(rect());
  TolvaneShape::fill(painter, box, TolvaneRadius::small, currentFill());
  TolvaneShape::strokeInside(painter, box, TolvaneRadius::small, 1, currentBorder());
  painter.setFont(font());
  painter.setPen(currentText());
  // No mnemonic flag is given, so an ampersand in the text is drawn as typed, matching the width
  // measured in sizeHint.
  painter.drawText(box.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding),
                   Qt::AlignCenter | Qt::TextSingleLine, text());
}

}  // namespace TolvaneDesign
