/*
 * Draws a dot and a label side by side in a widget of fixed size; sizeHint() and paintEvent()
 * share the same constants and font, so the text fits the width that was asked for.
 */
#include "TolvaneDesign/Components/PresenceDot.h"

#include <QPainter>

#include "TolvaneDesign/Components/TolvaneShape.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneFont.h"
#include "TolvaneDesign/Tokens/TolvaneSpace.h"

namespace TolvaneDesign {

namespace {
constexpr int dotSize = 8;
constexpr int gap = TolvaneSpace::s - 2;
}  // namespace

PresenceDot::PresenceDot(TolvaneTone tone, const QString &label, QWidget *parent)
    : QWidget(parent), tone_(tone), label_(label) {
  setFont(TolvaneFont::callout());
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(label_);
}

// The larger of dot and text height is taken, so a small font does not clip the dot.
QSize PresenceDot::sizeHint() const {
  const QFontMetrics metrics(font());
  return {dotSize + gap + metrics.horizontalAdvance(label_), std::max(dotSize, metrics.height())};
}

void PresenceDot::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Centres the dot vertically: at height 16 the middle is 8, and the dot spans y 4 to 12.
  const qreal middle = height() / 2.0;
  TolvaneShape::fillCircle(painter, QRectF(0, middle - dotSize / 2.0, dotSize, dotSize),
                           foreground(tone_).resolve(*this));
  painter.setFont(font());
  painter.setPen(TolvaneColor::textSecondary.resolve(*this));
  painter.drawText(QRectF(dotSize + gap, 0, width() - dotSize - gap, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   label_);
}

}  // namespace TolvaneDesign
