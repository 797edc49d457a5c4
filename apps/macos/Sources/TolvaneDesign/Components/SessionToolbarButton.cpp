/*
 * Draws a toolbar button whose colours blend between an inactive and an active look. setActive()
 * changes the flag at once and starts activation_, whose value the current...() methods use to mix
 * the two end colours given by foreground() and fill(). Hovering has no transition: it sets a flag
 * and repaints. sizeHint() and paintEvent() lay out padding, symbol, gap and title from the same
 * constants, so a change to one must be matched in the other.
 */
#include "TolvaneDesign/Components/SessionToolbarButton.h"

#include <QEnterEvent>
#include <QPainter>

#include "TolvaneDesign/Components/TolvaneShape.h"
#include "TolvaneDesign/Components/TolvaneSymbol.h"
#include "TolvaneDesign/Components/TolvaneTransition.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneFont.h"
#include "TolvaneDesign/Tokens/TolvaneRadius.h"
#include "TolvaneDesign/Tokens/TolvaneSpace.h"

namespace TolvaneDesign {

namespace {
constexpr int symbolSize = 11;
constexpr int gap = TolvaneSpace::s - 2;
constexpr int horizontalPadding = TolvaneSpace::m - 2;
constexpr int verticalPadding = TolvaneSpace::xs + 1;

QFont titleFont() {
  QFont font = TolvaneFont::caption();
  font.setWeight(QFont::Medium);
  return font;
}
}  // namespace

// The transition is created in the state of isActive, so a button that begins active does not ease
// into it.
SessionToolbarButton::SessionToolbarButton(const QString &title, const QString &symbol, bool isActive, TolvaneTone tone,
                                           const QString &help, std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent),
      symbol_(symbol),
      active_(isActive),
      tone_(tone),
      activation_(new TolvaneTransition(this, TolvaneMotion::quick, isActive)) {
  setText(title);
  setFont(titleFont());
  setToolTip(help);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

void SessionToolbarButton::setActive(bool active) {
  active_ = active;
  activation_->setOn(active);
  update();
}

// The active state is tested first and so overrides the tone: an active critical button gets the
// on-accent colour, not the critical one.
TolvaneDynamicColor SessionToolbarButton::foreground(bool isActive, TolvaneTone tone) {
  if (isActive) return TolvaneColor::onAccent;
  if (tone == TolvaneTone::critical) return TolvaneColor::critical;
  return TolvaneColor::textPrimary;
}

TolvaneDynamicColor SessionToolbarButton::fill(bool isActive, bool hovering) {
  if (isActive) return TolvaneColor::accent;
  return hovering ? TolvaneColor::surfaceMuted : TolvaneColor::clear;
}

QColor SessionToolbarButton::currentForeground() const {
  return TolvaneTransition::blend(foreground(false, tone_).resolve(*this), foreground(true, tone_).resolve(*this),
                                  activation_->value());
}

// Both ends are resolved to plain colours for this widget before mixing. Hovering alters just the
// inactive end, so its effect fades as the button becomes active.
QColor SessionToolbarButton::currentFill() const {
  return TolvaneTransition::blend(fill(false, hovering_).resolve(*this), fill(true, hovering_).resolve(*this),
                                  activation_->value());
}

// At this width the title's rectangle in paintEvent() is exactly as wide as its measured text. A
// font 9 high still gets 11 for the symbol, plus the padding.
QSize SessionToolbarButton::sizeHint() const {
  const QFontMetrics metrics(font());
  return {2 * horizontalPadding + symbolSize + gap + metrics.horizontalAdvance(text()),
          2 * verticalPadding + std::max(metrics.height(), symbolSize)};
}

void SessionToolbarButton::enterEvent(QEnterEvent *event) {
  QAbstractButton::enterEvent(event);
  hovering_ = true;
  update();
}

void SessionToolbarButton::leaveEvent(QEvent *event) {
  QAbstractButton::leaveEvent(event);
  hovering_ = false;
  update();
}

bool SessionToolbarButton::hitButton(const QPoint &position) const {
  // Adding 0.5 tests the centre of the pixel; presses in the corners outside the curve do not
  // count.
  return TolvaneShape::roundedRect(QRectF(rect()), TolvaneRadius::pill).contains(QPointF(position) + QPointF(0.5, 0.5));
}

void SessionToolbarButton::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  // Must come before the drawing, so that capsule, symbol and title are all dimmed.
  if (!isEnabled()) painter.setOpacity(0.45);
  const QRectF box(rect());
  TolvaneShape::fill(painter, box, TolvaneRadius::pill, currentFill());
  const QColor color = currentForeground();
  // Centred vertically: at height 22 the centre is 11 and the symbol starts at y 5.5.
  const QRectF glyph(horizontalPadding, box.center().y() - symbolSize / 2.0, symbolSize, symbolSize);
  TolvaneSymbol::paint(painter, glyph, symbol_, color);
  painter.setFont(font());
  painter.setPen(color);
  const qreal textX = horizontalPadding + symbolSize + gap;
  // TextSingleLine draws line breaks as spaces, in keeping with the height of one line in
  // sizeHint().
  painter.drawText(QRectF(textX, 0, box.width() - textX - horizontalPadding, box.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

}  // namespace TolvaneDesign
