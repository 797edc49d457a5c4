/*
 * Stores usable rectangles and tells whether a point lies in at least one; contains() can compare
 * edges directly because the constructor normalises what it keeps.
 */
#include "FarHandCore/Input/LocalControlRegions.h"

#include <algorithm>

namespace farhand {

LocalControlRegions::LocalControlRegions(const std::vector<QRectF> &rects) {
  for (const QRectF &rect : rects) {
    // isNull() needs both sides to be zero, so the other tests catch a single empty side. A width
    // of -10 at x 20 passes and is stored as 10 to 20.
    if (rect.isNull() || rect.width() == 0 || rect.height() == 0) continue;
    rects_.push_back(rect.normalized());
  }
}

bool LocalControlRegions::contains(QPointF point) const {
  return std::any_of(rects_.begin(), rects_.end(), [point](const QRectF &rect) {
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() && point.y() < rect.bottom();
  });
}

bool LocalControlRegions::operator==(const LocalControlRegions &other) const {
  // Exact equality: QRectF's own == allows a small difference.
  return std::equal(rects_.begin(), rects_.end(), other.rects_.begin(), other.rects_.end(),
                    [](const QRectF &a, const QRectF &b) {
                      return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
                    });
}

}  // namespace farhand
