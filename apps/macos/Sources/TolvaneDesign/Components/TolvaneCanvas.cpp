/*
 * Fills its whole area with the canvas colour, resolved at paint time so that no colour is stored.
 */
#include "TolvaneDesign/Components/TolvaneCanvas.h"

#include <QPainter>

#include "TolvaneDesign/Tokens/TolvaneColor.h"

namespace TolvaneDesign {

TolvaneCanvas::TolvaneCanvas(QWidget *parent) : QWidget(parent) {}

void TolvaneCanvas::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), TolvaneColor::canvas.resolve(*this));
}

}  // namespace TolvaneDesign
