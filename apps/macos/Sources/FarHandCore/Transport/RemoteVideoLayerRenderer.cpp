#include "FarHandCore/Transport/RemoteVideoLayerRenderer.h"

#include <libyuv/convert_from.h>

#include <cmath>

#include "FarHandCore/Config/FHLog.h"

namespace farhand {
namespace {

// Converted frames in flight at once: the layer's picture and the one being converted.
constexpr std::size_t kIdleConversionBuffers = 3;

}  // namespace

RemoteVideoLayerRenderer::RemoteVideoLayerRenderer(QObject *parent)
    : QObject(parent), layer_(new RemoteVideoLayer), content_(layer_->content()) {}

RemoteVideoLayerRenderer::~RemoteVideoLayerRenderer() {
  if (layer_ && layer_->parent() == nullptr) delete layer_.data();
}

void RemoteVideoLayerRenderer::resetStatistics() {
  {
    std::lock_guard lock(lock_);
    lastSize_ = QSizeF(0, 0);
  }
  renderedFrames_.store(0);
  content_->flush();
  if (layer_) layer_->update();
}

void RemoteVideoLayerRenderer::setSize(int width, int height) { report(width, height); }

void RemoteVideoLayerRenderer::renderFrame(const VideoFrame &frame) {
  const std::shared_ptr<const PixelBuffer> buffer = pixelBuffer(frame);
  if (!buffer) return;
  report(frame.width(), frame.height());
  enqueue(*buffer);
}

std::shared_ptr<const PixelBuffer> RemoteVideoLayerRenderer::pixelBuffer(const VideoFrame &frame) {
  if (frame.pixelBuffer()) return frame.pixelBuffer();
  const I420Planes *planes = frame.i420();
  if (planes == nullptr || planes->width < 1 || planes->height < 1 || planes->dataY == nullptr ||
      planes->dataU == nullptr || planes->dataV == nullptr) {
    return nullptr;
  }
  // A new size gets a new pool: the picture keeps up with every quality and display change.
  if (!conversionPool_ || conversionPool_->width() != planes->width || conversionPool_->height() != planes->height) {
    conversionPool_ = std::make_unique<PixelBufferPool>(planes->width, planes->height, kIdleConversionBuffers);
  }
  std::shared_ptr<PixelBuffer> buffer = conversionPool_->take();
  if (buffer->width() != planes->width || buffer->height() != planes->height) return nullptr;
  // Luma row by row, Cb and Cr interleaved (Cb first).
  libyuv::I420ToNV12(planes->dataY, planes->strideY, planes->dataU, planes->strideU, planes->dataV, planes->strideV,
                     buffer->lumaData(), buffer->lumaStride(), buffer->chromaData(), buffer->chromaStride(),
                     planes->width, planes->height);
  return buffer;
}

void RemoteVideoLayerRenderer::enqueue(const PixelBuffer &buffer) {
  content_->show(buffer);
  // The renderer outlives every frame it is given (it is detached from the track before it goes),
  // so it is the context of the repaint; the layer may be gone by then.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (layer_) layer_->update();
      },
      Qt::QueuedConnection);
  const std::int64_t count = renderedFrames_.fetch_add(1) + 1;
  if (count % 60 == 0) {
    FHLog::info([&] {
      QSizeF size;
      {
        std::lock_guard lock(lock_);
        size = lastSize_;
      }
      // There is no layer status on this platform: a layer that could fail does not exist here.
      return "rendered " + std::to_string(count) + " frames, " + std::to_string(static_cast<long long>(size.width())) +
             "x" + std::to_string(static_cast<long long>(size.height())) + ", layer status 0";
    });
  }
}

void RemoteVideoLayerRenderer::report(double width, double height) {
  if (!(width > 0) || !(height > 0)) return;
  const QSizeF size(width, height);
  {
    std::lock_guard lock(lock_);
    if (lastSize_.width() == width && lastSize_.height() == height) return;
    lastSize_ = size;
  }
  // Posted with the renderer as context: dropped if the renderer is gone when it would run.
  QMetaObject::invokeMethod(
      this,
      [this, size] {
        if (onVideoSizeChange) onVideoSizeChange(size);
      },
      Qt::QueuedConnection);
}

}  // namespace farhand
