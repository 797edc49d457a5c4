#include "TolvaneDesign/Components/SessionToolbarBar.h"

#include <QHBoxLayout>
#include <QPainter>

#include "TolvaneDesign/Components/TolvaneMaterial.h"
#include "TolvaneDesign/Components/TolvaneShape.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneElevation.h"
#include "TolvaneDesign/Tokens/TolvaneRadius.h"
#include "TolvaneDesign/Tokens/TolvaneSpace.h"

namespace TolvaneDesign {

SessionToolbarBar::SessionToolbarBar(QWidget *parent) : QWidget(parent), row_(new QHBoxLayout(this)) {
  row_->setSpacing(TolvaneSpace::m);
  row_->setContentsMargins(TolvaneSpace::l, TolvaneSpace::s, TolvaneSpace::l, TolvaneSpace::s);
  row_->setAlignment(Qt::AlignVCenter);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  tolvaneElevation(*this, TolvaneElevation::high, TolvaneRadius::pill);
}

void SessionToolbarBar::addWidget(QWidget *widget) { row_->addWidget(widget, 0, Qt::AlignVCenter); }

void SessionToolbarBar::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const QRectF box(rect());
  TolvaneShape::fill(painter, box, TolvaneRadius::pill, TolvaneMaterial::ultraThin.resolve(*this));
  TolvaneShape::strokeInside(painter, box, TolvaneRadius::pill, 1,
                             TolvaneColor::onStage.withOpacity(0.1).resolve(*this));
}

}  // namespace TolvaneDesign
