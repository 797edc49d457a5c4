#include "TolvaneDesign/Components/TolvaneLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace TolvaneDesign {

TolvaneLabel::TolvaneLabel(const QString &text, const QFont &font, TolvaneDynamicColor color, QWidget *parent)
    : QLabel(parent), color_(color) {
  setTextFormat(Qt::PlainText);
  setText(text);
  setFont(font);
  applyColor();
}

void TolvaneLabel::setColor(TolvaneDynamicColor color) {
  color_ = color;
  applyColor();
}

void TolvaneLabel::setWrapping() {
  setWordWrap(true);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

QSize TolvaneLabel::sizeHint() const {
  if (!wordWrap()) return QLabel::sizeHint();
  // The text's own width on one line (each of its lines, when it has several), plus the frame.
  const QFontMetricsF metrics(font());
  qreal widest = 0;
  for (const QString &line : text().split(QLatin1Char('\n'))) widest = std::max(widest, metrics.horizontalAdvance(line));
  const QMargins margins = contentsMargins();
  const int frame = margins.left() + margins.right() + 2 * margin() + std::max(0, indent());
  const int width = std::min(static_cast<int>(std::ceil(widest)) + 1 + frame, maximumWidth());
  return {width, heightForWidth(width)};
}

int TolvaneLabel::heightForWidth(int width) const {
  // Never wider than it may be drawn: a layout asking for a wider column still gets the lines of the
  // narrower text.
  return QLabel::heightForWidth(std::min(width, maximumWidth()));
}

void TolvaneLabel::changeEvent(QEvent *event) {
  QLabel::changeEvent(event);
  // A palette arriving from a parent may switch the appearance; setting the same colour again
  // sends no further change, so this settles at once.
  if (event->type() == QEvent::PaletteChange) applyColor();
}

void TolvaneLabel::applyColor() {
  const QColor resolved = color_.resolve(*this);
  if (palette().color(QPalette::WindowText) == resolved && palette().color(QPalette::Text) == resolved) return;
  // Only the two text roles are set, so every other role (the window colour that decides the
  // appearance among them) keeps following the parent.
  QPalette own;
  own.setColor(QPalette::WindowText, resolved);
  own.setColor(QPalette::Text, resolved);
  setPalette(own);
}

}  // namespace TolvaneDesign
