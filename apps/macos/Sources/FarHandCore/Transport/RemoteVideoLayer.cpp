#include "FarHandCore/Transport/RemoteVideoLayer.h"

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>

#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "FarHandCore/Config/DevelopmentHooks.h"
#include "FarHandCore/Threading/MainThreadCheck.h"
#include "FarHandCore/Transport/RemoteDisplayGeometry.h"

namespace farhand {
namespace {

// A fit this close to the frame's own size is shown unscaled: scaling by a pixel or two costs a
// pass over the picture and blurs every edge for nothing.
constexpr int kUnscaledSlack = 2;

std::uint64_t packSize(QSize size) {
  if (size.isEmpty()) return 0;
  return static_cast<std::uint64_t>(size.width()) << 32 | static_cast<std::uint32_t>(size.height());
}

QSize unpackSize(std::uint64_t packed) {
  return QSize(static_cast<int>(packed >> 32), static_cast<int>(packed & 0xffffffffu));
}

bool frameTimesRequested() {
  static const bool requested = DevelopmentHooks::isOn(DevelopmentHook::frameTimes);
  return requested;
}

}  // namespace

QSize RemoteVideoLayerContent::conversionSize(QSize frame, QSize area) {
  if (frame.isEmpty() || area.isEmpty()) return frame;
  const QRectF fit = RemoteDisplayGeometry::aspectFit(QSizeF(frame), QSizeF(area));
  const QSize fitted(std::clamp(qRound(fit.width()), 1, area.width()), std::clamp(qRound(fit.height()), 1, area.height()));
  if (std::abs(fitted.width() - frame.width()) <= kUnscaledSlack &&
      std::abs(fitted.height() - frame.height()) <= kUnscaledSlack) {
    return frame;
  }
  return fitted;
}

void RemoteVideoLayerContent::setArea(QSize area) { area_.store(packSize(area)); }

QImage RemoteVideoLayerContent::takeImage(QSize size) {
  QImage image;
  {
    std::lock_guard lock(mutex_);
    image = std::move(spare_);
    spare_ = QImage();
  }
  // Writing into an image that a paint still holds would copy it first; take a fresh one then.
  if (image.size() != size || !image.isDetached()) image = QImage(size, QImage::Format_RGB32);
  return image;
}

void RemoteVideoLayerContent::publish(QImage image, std::int64_t decodedNs) {
  const std::int64_t converted = RemoteFrameTimes::now();
  std::lock_guard lock(mutex_);
  spare_ = std::move(latest_);
  latest_ = std::move(image);
  ++serial_;
  times_ = RemoteFrameTimes{decodedNs, converted, 0, 0};
}

bool RemoteVideoLayerContent::show(const I420Planes &planes, std::int64_t decodedNs) {
  if (planes.width < 1 || planes.height < 1 || planes.dataY == nullptr || planes.dataU == nullptr ||
      planes.dataV == nullptr) {
    return false;
  }
  const QSize frame(planes.width, planes.height);
  const QSize size = conversionSize(frame, unpackSize(area_.load()));
  QImage image = takeImage(size);
  const int stride = static_cast<int>(image.bytesPerLine());
  // Full range, BT.601: the JPEG matrix, from the decoder's planes into the picture in one pass.
  if (size == frame) {
    libyuv::J420ToARGB(planes.dataY, planes.strideY, planes.dataU, planes.strideU, planes.dataV, planes.strideV,
                       image.bits(), stride, planes.width, planes.height);
  } else {
    // Scaled while still 12 bits a pixel, then converted at the size it is shown at.
    const int width = size.width(), height = size.height();
    const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
    const std::size_t luma = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::size_t chroma = static_cast<std::size_t>(chromaWidth) * static_cast<std::size_t>(chromaHeight);
    scaled_.resize(luma + 2 * chroma);
    std::uint8_t *y = scaled_.data();
    std::uint8_t *u = y + luma;
    std::uint8_t *v = u + chroma;
    libyuv::I420Scale(planes.dataY, planes.strideY, planes.dataU, planes.strideU, planes.dataV, planes.strideV,
                      planes.width, planes.height, y, width, u, chromaWidth, v, chromaWidth, width, height,
                      libyuv::kFilterBilinear);
    libyuv::J420ToARGB(y, width, u, chromaWidth, v, chromaWidth, image.bits(), stride, width, height);
  }
  publish(std::move(image), decodedNs);
  return true;
}

bool RemoteVideoLayerContent::show(const PixelBuffer &frame, std::int64_t decodedNs) {
  const QSize native(frame.width(), frame.height());
  const QSize size = conversionSize(native, unpackSize(area_.load()));
  if (size != native) {
    // Frames that carry their own buffer (the test picture) take the planar path to be scaled.
    const int chromaWidth = frame.chromaWidth(), chromaHeight = frame.chromaHeight();
    std::vector<std::uint8_t> planar(static_cast<std::size_t>(frame.width()) * static_cast<std::size_t>(frame.height()) +
                                     2 * static_cast<std::size_t>(chromaWidth) * static_cast<std::size_t>(chromaHeight));
    I420Planes planes;
    std::uint8_t *y = planar.data();
    std::uint8_t *u = y + static_cast<std::size_t>(frame.width()) * static_cast<std::size_t>(frame.height());
    std::uint8_t *v = u + static_cast<std::size_t>(chromaWidth) * static_cast<std::size_t>(chromaHeight);
    libyuv::NV12ToI420(frame.lumaData(), frame.lumaStride(), frame.chromaData(), frame.chromaStride(), y,
                       frame.width(), u, chromaWidth, v, chromaWidth, frame.width(), frame.height());
    planes = {y, u, v, frame.width(), chromaWidth, chromaWidth, frame.width(), frame.height()};
    return show(planes, decodedNs);
  }
  QImage image = takeImage(size);
  libyuv::NV12ToARGBMatrix(frame.lumaData(), frame.lumaStride(), frame.chromaData(), frame.chromaStride(), image.bits(),
                           static_cast<int>(image.bytesPerLine()), &libyuv::kYuvJPEGConstants, frame.width(),
                           frame.height());
  publish(std::move(image), decodedNs);
  return true;
}

void RemoteVideoLayerContent::flush() {
  std::lock_guard lock(mutex_);
  latest_ = QImage();
  spare_ = QImage();
  times_ = RemoteFrameTimes{};
}

RemoteVideoLayerContent::Picture RemoteVideoLayerContent::current() const {
  std::lock_guard lock(mutex_);
  return Picture{latest_, serial_, times_};
}

RemoteVideoLayer::RemoteVideoLayer(QWidget *parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  setAutoFillBackground(false);
}

void RemoteVideoLayer::publishArea() { content_->setArea(isVisible() ? size() : QSize()); }

void RemoteVideoLayer::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  publishArea();
}

void RemoteVideoLayer::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  publishArea();
  // A picture that arrived while the layer was hidden is painted (and reported) now: a same-thread
  // deferral (main thread, on this layer).
  QMetaObject::invokeMethod(this, &RemoteVideoLayer::pictureArrived, Qt::QueuedConnection);
}

void RemoteVideoLayer::hideEvent(QHideEvent *event) {
  QWidget::hideEvent(event);
  publishArea();
}

void RemoteVideoLayer::pictureArrived() {
  MainThreadCheck::require();
  if (!isVisible()) return;
  const std::int64_t main = RemoteFrameTimes::now();
  // Painted and handed to the window system now, not after another turn of the event loop.
  repaint();
  if (paintedSerial_ == reportedSerial_) return;
  reportedSerial_ = paintedSerial_;
  if (frameTimesRequested()) {
    RemoteFrameTimes times = paintedTimes_;
    times.main = main;
    times.painted = RemoteFrameTimes::now();
    const std::string line = times.line(paintedSerial_) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  emit pictureShown();
}

void RemoteVideoLayer::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const RemoteVideoLayerContent::Picture picture = content_->current();
  if (picture.image.isNull()) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  const QSize image = picture.image.size();
  QRectF target;
  if (RemoteVideoLayerContent::conversionSize(image, size()) == image) {
    // Converted at the size it is shown at (or close to it): copied as it is, centred.
    target = QRectF(QPointF((width() - image.width()) / 2, (height() - image.height()) / 2), QSizeF(image));
  } else {
    // Converted before the layer knew its size (the first frame, a resize): scaled here.
    target = QRectF(RemoteDisplayGeometry::aspectFit(QSizeF(image), QSizeF(size())).toRect());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
  }
  // The letterbox bars: only what the picture does not cover.
  for (const QRect &bar : QRegion(rect()).subtracted(QRegion(target.toAlignedRect())))
    painter.fillRect(bar, Qt::black);
  if (target.size() == QSizeF(image)) {
    painter.drawImage(target.topLeft(), picture.image);
  } else {
    painter.drawImage(target, picture.image);
  }
  paintedSerial_ = picture.serial;
  paintedTimes_ = picture.times;
}

}  // namespace farhand
