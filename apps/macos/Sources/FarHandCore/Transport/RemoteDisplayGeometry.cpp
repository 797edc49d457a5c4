/*
 * Converts points between the view and the remote picture. The constructor's two sizes are the
 * only state; videoRect() and scale() are derived from them on each call, and the point
 * conversions subtract or add the rectangle's origin and multiply or divide by the scale. Each
 * conversion checks validity first, directly or through remotePixel(), which keeps zero lengths
 * out of the divisions.
 */
#include "FarHandCore/Transport/RemoteDisplayGeometry.h"

#include <algorithm>
#include <cmath>

namespace farhand {
namespace {

// Above 0 and finite: not-a-number and infinite lengths make no picture.
bool usable(double length) { return std::isfinite(length) && length > 0; }
bool usable(QSizeF size) { return usable(size.width()) && usable(size.height()); }

// The edges belong to the picture.
bool contains(const QRectF &rect, QPointF point) {
  return point.x() >= rect.left() && point.x() <= rect.right() && point.y() >= rect.top() && point.y() <= rect.bottom();
}

}  // namespace

bool RemoteDisplayGeometry::isValid() const { return usable(remoteSize_) && usable(viewSize_); }

QRectF RemoteDisplayGeometry::aspectFit(QSizeF content, QSizeF container) {
  if (!usable(content) || !usable(container)) return {};
  const double aspect = content.width() / content.height();
  double width = 0;
  double height = 0;
  // A container narrower than the content fills its width and gets bars above and below. Content
  // of 1920 × 1080 in 1000 × 1000 becomes 1000 × 562.5, with its top at 218.75.
  if (container.width() / container.height() < aspect) {
    width = container.width();
    height = container.width() / aspect;
  } else {
    height = container.height();
    width = aspect * container.height();
  }
  return {(container.width() - width) * 0.5, (container.height() - height) * 0.5, width, height};
}

QRectF RemoteDisplayGeometry::videoRect() const {
  if (!isValid()) return {};
  return aspectFit(remoteSize_, viewSize_);
}

double RemoteDisplayGeometry::scale() const {
  if (!isValid()) return 0;
  // The widths alone suffice because the fit keeps the aspect ratio, so the heights give the same
  // quotient apart from rounding.
  return remoteSize_.width() / videoRect().width();
}

std::optional<QPointF> RemoteDisplayGeometry::remotePixel(QPointF point) const {
  if (!isValid()) return std::nullopt;
  const QRectF rect = videoRect();
  // Since the edges count, a point on the right edge maps to x equal to the remote width, one past
  // the last pixel column; code that indexes pixels must allow for that.
  if (!contains(rect, point)) return std::nullopt;
  const double s = scale();
  return QPointF((point.x() - rect.left()) * s, (point.y() - rect.top()) * s);
}

std::optional<QPointF> RemoteDisplayGeometry::normalized(QPointF point) const {
  const std::optional<QPointF> pixel = remotePixel(point);
  if (!pixel) return std::nullopt;
  return QPointF(pixel->x() / remoteSize_.width(), pixel->y() / remoteSize_.height());
}

QPointF RemoteDisplayGeometry::clampedNormalized(QPointF point) const {
  if (!isValid()) return {0, 0};
  const QRectF rect = videoRect();
  const double s = scale();
  const double x = std::clamp(point.x(), rect.left(), rect.right());
  const double y = std::clamp(point.y(), rect.top(), rect.bottom());
  const double nx = (x - rect.left()) * s / remoteSize_.width();
  const double ny = (y - rect.top()) * s / remoteSize_.height();
  // Clamped again because rounding in the multiplication and division can carry an edge point
  // slightly past 1.
  return {std::clamp(nx, 0.0, 1.0), std::clamp(ny, 0.0, 1.0)};
}

// The inverse of remotePixel(), but without a bounds check: a pixel outside the remote size gives
// a point outside the picture.
QPointF RemoteDisplayGeometry::viewPoint(QPointF pixel) const {
  if (!isValid()) return {0, 0};
  const QRectF rect = videoRect();
  const double s = scale();
  return {rect.left() + pixel.x() / s, rect.top() + pixel.y() / s};
}

QPointF RemoteDisplayGeometry::viewPointFromNormalized(QPointF point) const {
  if (!isValid()) return {0, 0};
  const QRectF rect = videoRect();
  const double s = scale();
  return {rect.left() + point.x() * remoteSize_.width() / s, rect.top() + point.y() * remoteSize_.height() / s};
}

QSizeF RemoteDisplayGeometry::remoteDelta(QSizeF viewDelta) const {
  if (!isValid()) return {0, 0};
  const double s = scale();
  return {viewDelta.width() * s, viewDelta.height() * s};
}

std::optional<RemotePointerSample> RemoteDisplayGeometry::sample(QPointF point, bool clamp) const {
  if (!isValid()) return std::nullopt;
  // Points on the picture keep their exact position, whether or not `clamp` is set.
  if (const std::optional<QPointF> pixel = remotePixel(point)) {
    return RemotePointerSample{point, *pixel,
                               QPointF(pixel->x() / remoteSize_.width(), pixel->y() / remoteSize_.height()), true};
  }
  if (!clamp) return std::nullopt;
  const QPointF normal = clampedNormalized(point);
  // The pixel is computed back from the clamped fractions, so both describe the same place on the
  // picture while the first field keeps the original point.
  return RemotePointerSample{point, QPointF(normal.x() * remoteSize_.width(), normal.y() * remoteSize_.height()),
                             normal, false};
}

}  // namespace farhand
