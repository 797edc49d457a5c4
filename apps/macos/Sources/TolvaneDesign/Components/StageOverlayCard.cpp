/*
 * Lays out an optional spinner, a title and a message in a centred column on a rounded, shadowed
 * card. The constructor builds the column and sets the shadow once, as the card has no hover or
 * active state here; paintEvent() draws just the background, over which Qt then paints the child
 * widgets.
 */
#include "TolvaneDesign/Components/StageOverlayCard.h"

#include <QPainter>
#include <QVBoxLayout>

#include "TolvaneDesign/Components/TolvaneLabel.h"
#include "TolvaneDesign/Components/TolvaneShape.h"
#include "TolvaneDesign/Components/TolvaneSpinner.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneElevation.h"
#include "TolvaneDesign/Tokens/TolvaneFont.h"
#include "TolvaneDesign/Tokens/TolvaneRadius.h"
#include "TolvaneDesign/Tokens/TolvaneSpace.h"

namespace TolvaneDesign {

StageOverlayCard::StageOverlayCard(const QString &title, const QString &message, bool showsProgress, QWidget *parent)
    : QWidget(parent) {
  auto *stack = new QVBoxLayout(this);
  stack->setSpacing(TolvaneSpace::s);
  stack->setContentsMargins(TolvaneSpace::xl, TolvaneSpace::xl, TolvaneSpace::xl, TolvaneSpace::xl);
  if (showsProgress) {
    spinner_ = new TolvaneSpinner(TolvaneColor::onStage, 16, this);
    stack->addWidget(spinner_, 0, Qt::AlignHCenter);
  }
  title_ = new TolvaneLabel(title, TolvaneFont::heading(), TolvaneColor::onStage, this);
  title_->setAlignment(Qt::AlignHCenter);
  // The two alignments differ: this one centres the label in the column without stretching it, the
  // one above centres the text inside the label.
  stack->addWidget(title_, 0, Qt::AlignHCenter);
  message_ = new TolvaneLabel(message, TolvaneFont::caption(), TolvaneColor::onStage.withOpacity(0.75), this);
  message_->setWrapping();
  message_->setAlignment(Qt::AlignHCenter);
  // Together with wrapping, this makes a long message grow downwards instead of widening the card.
  message_->setMaximumWidth(messageMaxWidth);
  stack->addWidget(message_, 0, Qt::AlignHCenter);
  // The size hint is the upper limit for the width but the lower limit for the height.
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Minimum);
  tolvaneShadow(*this, shadowOf(TolvaneElevation::high));
}

void StageOverlayCard::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const QRectF box(rect());
  // Filled first, so that the border drawn next stays visible on top.
  TolvaneShape::fill(painter, box, TolvaneRadius::large, TolvaneColor::scrim.resolve(*this));
  TolvaneShape::strokeInside(painter, box, TolvaneRadius::large, 1,
                             TolvaneColor::onStage.withOpacity(0.12).resolve(*this));
}

}  // namespace TolvaneDesign
