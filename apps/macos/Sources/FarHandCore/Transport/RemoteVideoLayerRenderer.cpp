#include "FarHandCore/Transport/RemoteVideoLayerRenderer.h"

#include <cmath>

#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Threading/MainThreadCheck.h"

namespace farhand {

RemoteVideoLayerRenderer::RemoteVideoLayerRenderer(QObject *parent)
    : QObject(parent),
      layer_(new RemoteVideoLayer),
      relay_(platform::MainThreadRelay::create(this)),
      content_(layer_->content()) {}

RemoteVideoLayerRenderer::~RemoteVideoLayerRenderer() {
  MainThreadCheck::require();
  relay_->shutdown();
  if (layer_ && layer_->parent() == nullptr) delete layer_.data();
}

void RemoteVideoLayerRenderer::resetStatistics() {
  MainThreadCheck::require();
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
  const std::int64_t decoded = RemoteFrameTimes::now();
  const I420Planes *planes = frame.i420();
  const bool shown = frame.pixelBuffer() ? content_->show(*frame.pixelBuffer(), decoded)
                                         : planes != nullptr && content_->show(*planes, decoded);
  if (!shown) return;
  report(frame.width(), frame.height());
  enqueue();
}

void RemoteVideoLayerRenderer::enqueue() {
  // The renderer outlives every frame it is given (it is detached from the track before it goes);
  // the layer may be gone by the time the paint runs.
  relay_->post([this] {
    if (layer_) layer_->pictureArrived();
  });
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
  relay_->post([this, size] {
    if (onVideoSizeChange) onVideoSizeChange(size);
  });
}

}  // namespace farhand
