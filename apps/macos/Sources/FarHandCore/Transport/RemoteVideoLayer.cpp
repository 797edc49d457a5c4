#include "FarHandCore/Transport/RemoteVideoLayer.h"

#include <libyuv/convert_argb.h>

#include <QPainter>

#include "FarHandCore/Transport/RemoteDisplayGeometry.h"

namespace farhand {

void RemoteVideoLayerContent::show(const PixelBuffer &frame) {
  const QSize size(frame.width(), frame.height());
  QImage image;
  {
    std::lock_guard lock(mutex_);
    image = std::move(spare_);
    spare_ = QImage();
  }
  // Writing into an image that a paint still holds would copy it first; take a fresh one then.
  if (image.size() != size || !image.isDetached()) image = QImage(size, QImage::Format_RGB32);
  // Full range, BT.601: the matrix of J420ToARGB, read from the bi-planar layout.
  libyuv::NV12ToARGBMatrix(frame.lumaData(), frame.lumaStride(), frame.chromaData(), frame.chromaStride(), image.bits(),
                           static_cast<int>(image.bytesPerLine()), &libyuv::kYuvJPEGConstants, frame.width(),
                           frame.height());
  std::lock_guard lock(mutex_);
  spare_ = std::move(latest_);
  latest_ = std::move(image);
}

void RemoteVideoLayerContent::flush() {
  std::lock_guard lock(mutex_);
  latest_ = QImage();
  spare_ = QImage();
}

QImage RemoteVideoLayerContent::latest() const {
  std::lock_guard lock(mutex_);
  return latest_;
}

RemoteVideoLayer::RemoteVideoLayer(QWidget *parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  setAutoFillBackground(false);
}

void RemoteVideoLayer::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  const QImage picture = content_->latest();
  if (picture.isNull()) return;
  const QRectF target = RemoteDisplayGeometry::aspectFit(QSizeF(picture.size()), QSizeF(size()));
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, picture);
}

}  // namespace farhand
