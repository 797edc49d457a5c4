#include "TolvaneDesign/Components/TolvaneScreen.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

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
  centring->addWidget(column_);
  centring_ = centring;
  page->installEventFilter(this);
  setWidget(page);
}

bool TolvaneScreen::eventFilter(QObject *watched, QEvent *event) {
  if (watched == widget() && event->type() == QEvent::Resize) {
    // Equal margins centre the column once the page is wider than the column may grow.
    const int side = std::max(0, (widget()->width() - TolvaneLayout::contentMaxWidth) / 2);
    const QMargins margins = centring_->contentsMargins();
    if (margins.left() != side) centring_->setContentsMargins(side, 0, side, 0);
  }
  return QScrollArea::eventFilter(watched, event);
}

void TolvaneScreen::addWidget(QWidget *widget) { stack_->addWidget(widget); }

void TolvaneScreen::addLayout(QLayout *layout) { stack_->addLayout(layout); }

}  // namespace TolvaneDesign
