/*
 * Places a leading widget and a group of buttons on one line, or on two when the width is short.
 * measure() sums up the preferred sizes, fitsOneLine() picks the arrangement, and the size methods
 * and setGeometry() both rely on these two, so the height promised for a width is the height used.
 * Towards Qt the items form one list: the leading item first, if there is one, then the buttons in
 * the order they were added.
 */
#include "TolvaneDesign/Components/TolvaneButtonRowLayout.h"

#include <QWidget>
#include <algorithm>
#include <utility>

namespace TolvaneDesign {

TolvaneButtonRowLayout::TolvaneButtonRowLayout(int spacing, int gap) : gap_(gap) {
  setSpacing(spacing);
  setContentsMargins(0, 0, 0, 0);
}

// takeAt(0) returns null once the list is empty, which ends the loop. Deleting a QWidgetItem
// leaves its widget alive.
TolvaneButtonRowLayout::~TolvaneButtonRowLayout() {
  while (QLayoutItem *item = takeAt(0)) delete item;
}

void TolvaneButtonRowLayout::setLeading(QWidget *widget) {
  addChildWidget(widget);
  // Replacing the leading widget deletes just the old layout item; the old widget stays with its
  // parent and is no longer placed here.
  delete leading_;
  leading_ = new QWidgetItem(widget);
  invalidate();
}

void TolvaneButtonRowLayout::addTrailing(QWidget *widget) {
  addChildWidget(widget);
  addItem(new QWidgetItem(widget));
}

void TolvaneButtonRowLayout::addItem(QLayoutItem *item) {
  trailing_.append(item);
  invalidate();
}

// With a leading item and two buttons, index 2 is the second button and index 3 gives null, the
// end mark Qt expects when it walks a layout.
QLayoutItem *TolvaneButtonRowLayout::itemAt(int index) const {
  if (leading_) {
    if (index == 0) return leading_;
    --index;
  }
  return index >= 0 && index < trailing_.size() ? trailing_.at(index) : nullptr;
}

QLayoutItem *TolvaneButtonRowLayout::takeAt(int index) {
  if (leading_) {
    if (index == 0) {
      // The slot is cleared as the item is handed to the caller, who now owns it. The first button
      // then moves up to index 0.
      QLayoutItem *taken = std::exchange(leading_, nullptr);
      invalidate();
      return taken;
    }
    --index;
  }
  if (index < 0 || index >= trailing_.size()) return nullptr;
  QLayoutItem *taken = trailing_.takeAt(index);
  invalidate();
  return taken;
}

int TolvaneButtonRowLayout::count() const { return static_cast<int>(trailing_.size()) + (leading_ ? 1 : 0); }

TolvaneButtonRowLayout::Measure TolvaneButtonRowLayout::measure() const {
  Measure measured;
  if (leading_ && !leading_->isEmpty()) measured.leading = leading_->sizeHint();
  int shown = 0;
  for (const QLayoutItem *item : trailing_) {
    // A hidden widget's item counts as empty and must add neither width nor spacing. Buttons 80
    // and 60 wide with spacing 8 measure 148; with one of them hidden there is no spacing at all.
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    measured.trailing.rwidth() += hint.width() + (shown++ > 0 ? spacing() : 0);
    measured.trailing.setHeight(std::max(measured.trailing.height(), hint.height()));
  }
  return measured;
}

bool TolvaneButtonRowLayout::fitsOneLine(const Measure &measured, int width) const {
  if (measured.leading.isEmpty() || measured.trailing.isEmpty()) return true;
  // With a leading width of 120, a gap of 24 and buttons of 148, a width of 292 still makes one
  // line and 291 makes two.
  return measured.leading.width() + gap_ + measured.trailing.width() <= width;
}

int TolvaneButtonRowLayout::linesHeight(const Measure &measured, int width) const {
  const QMargins margins = contentsMargins();
  const int inner = width - margins.left() - margins.right();
  // For a leading height of 24, buttons of 30 and spacing 8, one line is 30 high and two lines are
  // 62, before margins.
  const int lines = fitsOneLine(measured, inner)
                        ? std::max(measured.leading.height(), measured.trailing.height())
                        : measured.leading.height() + spacing() + measured.trailing.height();
  return lines + margins.top() + margins.bottom();
}

QSize TolvaneButtonRowLayout::sizeHint() const {
  const Measure measured = measure();
  const QMargins margins = contentsMargins();
  const int gap = measured.leading.isEmpty() || measured.trailing.isEmpty() ? 0 : gap_;
  // Exactly the width at which one line fits, so linesHeight() returns the one-line height here.
  const int width = measured.leading.width() + gap + measured.trailing.width() + margins.left() + margins.right();
  return {width, linesHeight(measured, width)};
}

QSize TolvaneButtonRowLayout::minimumSize() const {
  const Measure measured = measure();
  const QMargins margins = contentsMargins();
  // The wider of the two parts is enough, because they can be stacked; the height is then that of
  // the stacked form when both are shown.
  const int width =
      std::max(measured.leading.width(), measured.trailing.width()) + margins.left() + margins.right();
  return {width, linesHeight(measured, width)};
}

int TolvaneButtonRowLayout::heightForWidth(int width) const { return linesHeight(measure(), width); }

void TolvaneButtonRowLayout::setGeometry(const QRect &rect) {
  QLayout::setGeometry(rect);
  const Measure measured = measure();
  const QRect area = rect.marginsRemoved(contentsMargins());
  const bool oneLine = fitsOneLine(measured, area.width());
  const int lineHeight = oneLine ? std::max(measured.leading.height(), measured.trailing.height()) : 0;
  // Each widget at its preferred size, centred on its line.
  if (leading_ && !leading_->isEmpty()) {
    const int height = oneLine ? lineHeight : measured.leading.height();
    leading_->setGeometry(QRect(QPoint(area.left(), area.top() + (height - measured.leading.height()) / 2),
                                measured.leading));
  }
  const int top = oneLine || measured.leading.isEmpty() ? area.top() : area.top() + measured.leading.height() + spacing();
  const int height = oneLine ? lineHeight : measured.trailing.height();
  // QRect::right() is the last pixel inside, hence the + 1. In an area from 0 to 299, buttons of
  // 80 and 60 with spacing 8 start at 152 and 240 and end flush at 300. The loop must skip and
  // space items just as measure() does to land there.
  int x = area.right() + 1 - measured.trailing.width();
  for (QLayoutItem *item : trailing_) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    item->setGeometry(QRect(QPoint(x, top + (height - hint.height()) / 2), hint));
    x += hint.width() + spacing();
  }
}

}  // namespace TolvaneDesign
