// The one mapping between the controller's view and the remote display: the remote picture is
// drawn aspect-fit and centred in the view, with black bars on two sides when the aspect ratios
// differ.
//
// View coordinates have their origin at the top left with y growing downwards, like remote pixel
// rows. The remote-screen view builds one for every use: the layer's frame is videoRect(), every
// pointer event becomes sample() (clamped for releases, drags and scrolls), scroll deltas go
// through remoteDelta(). Plain value; any thread.
//
// A geometry is valid when all four lengths are finite and above 0; an invalid one maps nothing:
// the zero rectangle, scale 0, (0, 0) or none.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

#include "FarHandCore/Protocol/DisplayInfoPayload.h"
#include "FarHandCore/Transport/RemotePointerSample.h"

namespace farhand {

class RemoteDisplayGeometry {
 public:
  RemoteDisplayGeometry(QSizeF remoteSize, QSizeF viewSize) : remoteSize_(remoteSize), viewSize_(viewSize) {}
  // The remote size announced by the host ("display_info"); its scale plays no part.
  static RemoteDisplayGeometry fromDisplayInfo(const DisplayInfoPayload &remote, QSizeF viewSize) {
    return {QSizeF(static_cast<double>(remote.w), static_cast<double>(remote.h)), viewSize};
  }

  QSizeF remoteSize() const { return remoteSize_; }
  QSizeF viewSize() const { return viewSize_; }

  bool isValid() const;

  // The rectangle of `content` scaled to fit `container` with its aspect ratio kept, centred.
  // The zero rectangle unless all four lengths are finite and above 0.
  static QRectF aspectFit(QSizeF content, QSizeF container);

  // Where the picture lies in the view.
  QRectF videoRect() const;
  // Remote pixels per view point, the same on both axes.
  double scale() const;

  // For a point on the picture (its edges included); none elsewhere.
  std::optional<QPointF> remotePixel(QPointF viewPoint) const;
  std::optional<QPointF> normalized(QPointF viewPoint) const;
  // The point moved onto the picture first; each coordinate within 0...1.
  QPointF clampedNormalized(QPointF viewPoint) const;

  QPointF viewPoint(QPointF remotePixel) const;
  QPointF viewPointFromNormalized(QPointF normalized) const;

  // A scroll delta in view points scaled to remote pixels (both axes by scale()).
  QSizeF remoteDelta(QSizeF viewDelta) const;

  // The sample of a view point. On the picture: inside. Off it: clamped onto it when `clamp`,
  // otherwise none. viewPoint is always the point as given.
  std::optional<RemotePointerSample> sample(QPointF viewPoint, bool clamp) const;

  bool operator==(const RemoteDisplayGeometry &other) const {
    return remoteSize_.width() == other.remoteSize_.width() && remoteSize_.height() == other.remoteSize_.height() &&
           viewSize_.width() == other.viewSize_.width() && viewSize_.height() == other.viewSize_.height();
  }

 private:
  QSizeF remoteSize_;
  QSizeF viewSize_;
};

}  // namespace farhand
