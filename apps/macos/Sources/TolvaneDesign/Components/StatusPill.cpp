/*
 * Draws a toned capsule whose label cross-fades when its words change. A text change keeps the old
 * words, refreshes the accessible strings and the size, then restarts the transition; painting
 * reads the transition's value to mix the old and the new label. The size hint and the painting
 * add up the same dot, gap and padding constants, so a change to one must be made in the other or
 * the label no longer fits.
 */
#include "TolvaneDesign/Components/StatusPill.h"

#include <QPainter>

#include "TolvaneDesign/Components/TolvaneShape.h"
#include "TolvaneDesign/Components/TolvaneTransition.h"
#include "TolvaneDesign/Tokens/TolvaneFont.h"
#include "TolvaneDesign/Tokens/TolvaneRadius.h"
#include "TolvaneDesign/Tokens/TolvaneSpace.h"

namespace TolvaneDesign {

namespace {
constexpr int dotSize = 7;
constexpr int gap = TolvaneSpace::s - 2;
constexpr int horizontalPadding = TolvaneSpace::m - 2;
constexpr int verticalPadding = TolvaneSpace::xs + 1;
}  // namespace

StatusPill::StatusPill(const QString &text, TolvaneTone tone, bool showsDot, QWidget *parent)
    : QWidget(parent),
      text_(text),
      tone_(tone),
      showsDot_(showsDot),
      textChange_(new TolvaneTransition(this, TolvaneMotion::standard, true)) {
  setFont(labelFont());
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  updateAccessibleText(QString());
}

// Runs after text_ has changed, with the replaced words as `previous`. If the name is "Waiting"
// and the text goes from "Waiting" to "Connected", the name follows; "Session status" matches
// neither test and stays.
void StatusPill::updateAccessibleText(const QString &previous) {
  // A name that is empty or still the pill's own earlier words was never the caller's.
  const QString name = accessibleName();
  if (name.isEmpty() || name == previous) setAccessibleName(text_);
  setAccessibleDescription(text_);
}

QFont StatusPill::labelFont() {
  QFont font = TolvaneFont::caption();
  font.setWeight(QFont::DemiBold);
  return font;
}

void StatusPill::setText(const QString &text) {
  if (text == text_) return;
  previousText_ = text_;
  text_ = text;
  updateAccessibleText(previousText_);
  updateGeometry();
  // Going back to off first lets the fade start over even if the last one is still running.
  textChange_->jumpTo(false);
  textChange_->setOn(true);
}

void StatusPill::setTone(TolvaneTone tone) {
  tone_ = tone;
  update();
}

QSize StatusPill::sizeHint() const {
  const QFontMetrics metrics(font());
  int width = metrics.horizontalAdvance(text_) + 2 * horizontalPadding;
  if (showsDot_) width += dotSize + gap;
  const int height = std::max(metrics.height(), showsDot_ ? dotSize : 0) + 2 * verticalPadding;
  return {width, height};
}

void StatusPill::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(rect());
  TolvaneShape::fill(painter, box, TolvaneRadius::pill, background(tone_).resolve(*this));
  const QColor color = foreground(tone_).resolve(*this);
  qreal x = horizontalPadding;
  if (showsDot_) {
    TolvaneShape::fillCircle(painter, QRectF(x, box.center().y() - dotSize / 2.0, dotSize, dotSize), color);
    x += dotSize + gap;
  }
  const QRectF textBox(x, 0, box.width() - x - horizontalPadding, box.height());
  painter.setFont(font());
  const qreal blend = textChange_->value();
  // At a blend of 0.25 the old words are drawn at opacity 0.75 and the new ones at 0.25. Both
  // share the box of the current width, starting at the same x.
  if (blend < 1 && !previousText_.isEmpty()) {
    painter.setOpacity(1 - blend);
    painter.setPen(color);
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, previousText_);
  }
  painter.setOpacity(blend);
  painter.setPen(color);
  painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, text_);
}

}  // namespace TolvaneDesign
