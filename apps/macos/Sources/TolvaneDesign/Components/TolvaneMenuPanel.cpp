#include "TolvaneDesign/Components/TolvaneMenuPanel.h"

#include <QPainter>
#include <QVBoxLayout>

#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneSpace.h"

namespace TolvaneDesign {

TolvaneMenuPanel::TolvaneMenuPanel(QWidget *parent) : QWidget(parent), stack_(new QVBoxLayout(this)) {
  stack_->setSpacing(TolvaneSpace::m);
  stack_->setContentsMargins(TolvaneSpace::l, TolvaneSpace::l, TolvaneSpace::l, TolvaneSpace::l);
  setFixedWidth(panelWidth);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
}

void TolvaneMenuPanel::addWidget(QWidget *widget) { stack_->addWidget(widget); }

void TolvaneMenuPanel::addLayout(QLayout *layout) { stack_->addLayout(layout); }

void TolvaneMenuPanel::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), TolvaneColor::surface.resolve(*this));
}

}  // namespace TolvaneDesign
