#include "TolvaneDesign/Components/TolvaneMenuPanel.h"

#include <QEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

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

QSize TolvaneMenuPanel::sizeHint() const {
  const int height = stack_->hasHeightForWidth() ? stack_->totalHeightForWidth(panelWidth) : stack_->totalSizeHint().height();
  return {panelWidth, height};
}

bool TolvaneMenuPanel::event(QEvent *event) {
  const bool handled = QWidget::event(event);
  // The layout has just been redone for the new content: a window of its own follows its height.
  if (event->type() == QEvent::LayoutRequest && isWindow()) {
    const int height = sizeHint().height();
    if (height != this->height()) resize(panelWidth, height);
    // The layout may have grown the window itself: one opened near the bottom of the screen moves
    // up, so its end stays visible.
    if (const QScreen *display = screen(); display && isVisible()) {
      const QPoint shift = keptOnScreen(geometry(), display->availableGeometry()) - geometry().topLeft();
      if (!shift.isNull()) move(pos() + shift);
    }
  }
  return handled;
}

QPoint TolvaneMenuPanel::keptOnScreen(const QRect &window, const QRect &screen) {
  const int lowest = screen.bottom() + 1 - window.height();
  return {window.x(), std::max(screen.top(), std::min(window.y(), lowest))};
}

void TolvaneMenuPanel::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), TolvaneColor::surface.resolve(*this));
}

}  // namespace TolvaneDesign
