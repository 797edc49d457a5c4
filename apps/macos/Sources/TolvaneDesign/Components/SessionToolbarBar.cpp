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
  const QColor fill = TolvaneMaterial::ultraThin.resolve(*this);
  const QColor border = TolvaneColor::onStage.withOpacity(0.1).resolve(*this);
  const qreal ratio = devicePixelRatioF();
  const QSize pixels = (QSizeF(size()) * ratio).toSize();
  if (face_.size() != pixels || face_.devicePixelRatio() != ratio || faceFill_ != fill || faceBorder_ != border) {
    // Painting the antialiased capsule straight onto the picture costs a rasterisation of its
    // outline every time (Qt spreads the spans of a large one over its worker threads); blending
    // a finished picture of it does not.
    face_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    face_.setDevicePixelRatio(ratio);
    face_.fill(Qt::transparent);
    QPainter shape(&face_);
    const QRectF box(rect());
    TolvaneShape::fill(shape, box, TolvaneRadius::pill, fill);
    TolvaneShape::strokeInside(shape, box, TolvaneRadius::pill, 1, border);
    shape.end();
    faceFill_ = fill;
    faceBorder_ = border;
  }
  QPainter painter(this);
  painter.drawImage(QPointF(0, 0), face_);
}

}  // namespace TolvaneDesign
