// One pointer position sampled on the controller's view of the remote screen: the point as given,
// the same place in remote pixels (fractional) and as fractions of the remote size, and whether it
// lay on the picture (false when it was clamped onto it). Made by RemoteDisplayGeometry::sample.
#pragma once

#include <QPointF>

namespace farhand {

struct RemotePointerSample {
  QPointF viewPoint;
  QPointF remotePixel;
  QPointF normalized;
  bool insideVideo = false;

  // Field by field and exact (QPointF's own == allows a small difference).
  bool operator==(const RemotePointerSample &other) const {
    const auto same = [](const QPointF &a, const QPointF &b) { return a.x() == b.x() && a.y() == b.y(); };
    return same(viewPoint, other.viewPoint) && same(remotePixel, other.remotePixel) &&
           same(normalized, other.normalized) && insideVideo == other.insideVideo;
  }
};

}  // namespace farhand
