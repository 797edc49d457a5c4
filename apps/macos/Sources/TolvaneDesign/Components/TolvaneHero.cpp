/*
 * Builds one padded vertical stack and paints the rounded panel behind it; content added from
 * outside lands in that stack, top to bottom in call order. Colours are resolved at each paint
 * against the widget itself, so no colour is stored here.
 */
#include "TolvaneDesign/Components/TolvaneHero.h"

#include <QPainter>
#include <QVBoxLayout>

#include "TolvaneDesign/Components/TolvaneShape.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneElevation.h"
#include "TolvaneDesign/Tokens/TolvaneRadius.h"
#include "TolvaneDesign/Tokens/TolvaneSpace.h"

namespace TolvaneDesign {

TolvaneHero::TolvaneHero(QWidget *parent) : QWidget(parent), stack_(new QVBoxLayout(this)) {
  stack_->setSpacing(TolvaneSpace::l);
  stack_->setContentsMargins(TolvaneSpace::xl, TolvaneSpace::xl, TolvaneSpace::xl, TolvaneSpace::xl);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
  tolvaneElevation(*this, TolvaneElevation::low);
}

void TolvaneHero::addWidget(QWidget *widget) { stack_->addWidget(widget); }

void TolvaneHero::addLayout(QLayout *layout) { stack_->addLayout(layout); }

void TolvaneHero::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const QRectF box(rect());
  TolvaneShape::fill(painter, box, TolvaneRadius::large, TolvaneColor::surface.resolve(*this));
  // Stroked after the fill, which covers the same box and would otherwise paint over the border.
  TolvaneShape::strokeInside(painter, box, TolvaneRadius::large, 1,
                             TolvaneColor::accent.withOpacity(0.35).resolve(*this));
}

}  // namespace TolvaneDesign
