/*
 * Stacks an optional title row and the caller's content on a painted surface. The constructor adds
 * the title row before returning, so whatever addWidget() and addLayout() append lands below it,
 * in call order. The surface and border are painted by the card itself, under its children.
 */
#include "TolvaneDesign/Components/TolvaneCard.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "TolvaneDesign/Components/TolvaneLabel.h"
#include "TolvaneDesign/Components/TolvaneShape.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneElevation.h"
#include "TolvaneDesign/Tokens/TolvaneFont.h"
#include "TolvaneDesign/Tokens/TolvaneRadius.h"
#include "TolvaneDesign/Tokens/TolvaneSpace.h"

namespace TolvaneDesign {

TolvaneCard::TolvaneCard(const std::optional<QString> &title, QWidget *accessory, QWidget *parent)
    : QWidget(parent), stack_(new QVBoxLayout(this)) {
  stack_->setSpacing(TolvaneSpace::m);
  stack_->setContentsMargins(TolvaneSpace::l, TolvaneSpace::l, TolvaneSpace::l, TolvaneSpace::l);
  if (title || accessory) {
    auto *row = new QHBoxLayout;
    row->setSpacing(TolvaneSpace::s);
    // An empty but present title still gets a label; just nullopt leaves title_ null.
    if (title) {
      QFont font = TolvaneFont::sectionLabel();
      font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
      // The label holds the converted text: "Network" reads back from titleLabel() as "NETWORK".
      title_ = new TolvaneLabel(title->toUpper(), font, TolvaneColor::textTertiary, this);
      row->addWidget(title_);
    }
    // The stretch pushes the accessory to the trailing end, also when there is no title to its
    // left.
    row->addStretch(1);
    if (accessory) {
      accessory->setParent(this);
      row->addWidget(accessory);
    }
    stack_->addLayout(row);
  }
  // Takes the width on offer, and treats the height its content asks for as the least it can have.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
  tolvaneElevation(*this, TolvaneElevation::low);
}

void TolvaneCard::addWidget(QWidget *widget) { stack_->addWidget(widget); }

void TolvaneCard::addLayout(QLayout *layout) { stack_->addLayout(layout); }

void TolvaneCard::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const QRectF box(rect());
  TolvaneShape::fill(painter, box, TolvaneRadius::large, TolvaneColor::surface.resolve(*this));
  TolvaneShape::strokeInside(painter, box, TolvaneRadius::large, 1, TolvaneColor::border.resolve(*this));
}

}  // namespace TolvaneDesign
