/*
 * Picks a font size from the ratio between the label's width and the width its text needs at full
 * size. Both size hints are measured with fullFont_, not the font now showing, so shrinking the
 * text does not change the room the label asks for. A new text or a resize runs fit again.
 */
#include "TolvaneDesign/Components/TolvaneFittingLabel.h"

#include <QResizeEvent>
#include <algorithm>
#include <cmath>

namespace TolvaneDesign {

TolvaneFittingLabel::TolvaneFittingLabel(const QString &text, const QFont &font, TolvaneDynamicColor color,
                                         qreal minimumScale, QWidget *parent)
    : TolvaneLabel(text, font, color, parent), fullFont_(font), minimumScale_(minimumScale) {
  setWordWrap(false);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TolvaneFittingLabel::setFittingText(const QString &text) {
  setText(text);
  updateGeometry();
  fit();
}

QSize TolvaneFittingLabel::sizeHint() const {
  const QFontMetrics metrics(fullFont_);
  return {metrics.horizontalAdvance(text()) + 1, metrics.height()};
}

QSize TolvaneFittingLabel::minimumSizeHint() const {
  const QSize full = sizeHint();
  return {static_cast<int>(std::ceil(full.width() * minimumScale_)), full.height()};
}

void TolvaneFittingLabel::resizeEvent(QResizeEvent *event) {
  TolvaneLabel::resizeEvent(event);
  fit();
}

void TolvaneFittingLabel::fit() {
  const int full = sizeHint().width();
  // With a hint 100 wide, a 20 px font and a minimum scale of 0.5, a width of 80 gives 16 px; a
  // width of 40 is held at 10 px.
  const qreal scale = full <= 0 ? 1.0 : std::clamp(static_cast<qreal>(width()) / full, minimumScale_, 1.0);
  // Whole pixel sizes only: the largest that fits.
  const int pixelSize = std::max(1, static_cast<int>(std::floor(fullFont_.pixelSize() * scale)));
  scale_ = static_cast<qreal>(pixelSize) / fullFont_.pixelSize();
  if (font().pixelSize() == pixelSize) return;
  QFont fitted = fullFont_;
  fitted.setPixelSize(pixelSize);
  setFont(fitted);
}

}  // namespace TolvaneDesign
