#include "TolvaneDesign/Components/TolvaneScreen.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <limits>

#include "TolvaneDesign/Components/TolvaneCanvas.h"
#include "TolvaneDesign/Tokens/TolvaneLayout.h"
#include "TolvaneDesign/Tokens/TolvaneSpace.h"

namespace TolvaneDesign {

TolvaneScreen::TolvaneScreen(QWidget *parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setWidgetResizable(true);

  auto *page = new TolvaneCanvas;
  auto *centring = new QHBoxLayout(page);
  centring->setContentsMargins(0, 0, 0, 0);
  centring->setSpacing(0);
  column_ = new QWidget(page);
  column_->setMaximumWidth(TolvaneLayout::contentMaxWidth);
  column_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto *columnLayout = new QVBoxLayout(column_);
  columnLayout->setContentsMargins(TolvaneSpace::xl, TolvaneSpace::xl, TolvaneSpace::xl, TolvaneSpace::xl);
  columnLayout->setSpacing(0);
  stack_ = new QVBoxLayout;
  stack_->setSpacing(TolvaneSpace::l);
  columnLayout->addLayout(stack_);
  columnLayout->addStretch(1);
  // The column takes every width up to its maximum before the two equal spaces beside it get any,
  // so it is centred in a wide page and spans a narrow one. Being one layout, the page's height for
  // a width is the column's at the width it will really get, so wrapped text is never cut.
  centring->addStretch(1);
  centring->addWidget(column_, std::numeric_limits<short>::max());
  centring->addStretch(1);
  setWidget(page);
}

void TolvaneScreen::addWidget(QWidget *widget) { stack_->addWidget(widget); }

void TolvaneScreen::addLayout(QLayout *layout) { stack_->addLayout(layout); }

}  // namespace TolvaneDesign
