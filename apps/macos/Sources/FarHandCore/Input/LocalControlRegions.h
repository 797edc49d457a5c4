// The rectangles of local controls floating over the remote picture (toolbar, gesture palette),
// in the remote-screen view's coordinates, where the local pointer stays in charge. Plain value.
#pragma once

#include <QPointF>
#include <QRectF>
#include <vector>

namespace farhand {

class LocalControlRegions {
 public:
  LocalControlRegions() = default;
  // Keeps the rectangles in order, leaving out those of zero width or height and null ones.
  // Negative sizes are normalised first.
  explicit LocalControlRegions(const std::vector<QRectF> &rects);

  const std::vector<QRectF> &rects() const { return rects_; }
  bool isEmpty() const { return rects_.empty(); }

  // Half-open containment: a rectangle's left and top edges are inside, its right and bottom
  // edges outside (QRectF::contains would count all four edges in).
  bool contains(QPointF point) const;

  bool operator==(const LocalControlRegions &other) const;

 private:
  std::vector<QRectF> rects_;
};

}  // namespace farhand
