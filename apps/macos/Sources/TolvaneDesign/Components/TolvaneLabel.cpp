#include "TolvaneDesign/Components/TolvaneLabel.h"

#include <QEvent>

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
