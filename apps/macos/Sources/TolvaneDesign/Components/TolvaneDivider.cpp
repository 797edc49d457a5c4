/*
 * Fills its one-unit-high rectangle with the border colour, which is resolved against this widget
 * at each paint instead of being stored.
 */
#include "TolvaneDesign/Components/TolvaneDivider.h"

#include <QPainter>

#include "TolvaneDesign/Tokens/TolvaneColor.h"

namespace TolvaneDesign {

TolvaneDivider::TolvaneDivider(QWidget *parent) : QWidget(parent) {
  setFixedHeight(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TolvaneDivider::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), TolvaneColor::border.resolve(*this));
}

}  // namespace TolvaneDesign
