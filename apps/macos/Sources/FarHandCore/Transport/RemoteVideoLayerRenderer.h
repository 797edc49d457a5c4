// Shows the frames of a remote video track on a RemoteVideoLayer.
//
// The remote-screen view owns one for its life: it places displayLayer() in its picture rectangle,
// installs onVideoSizeChange, and moves the renderer from the old track to the new one on every
// track change, calling resetStatistics() first for a track of a new session (not for the track of
// a restart's fresh connection, whose first frame replaces the picture kept till then). setSize() and renderFrame() arrive on the decoder's
// thread: every frame (the decoder's I420 planes or a frame's own NV12 buffer) is converted once,
// there, into the layer's RGB picture at the size the layer shows it, and the main thread is asked
// to paint it. One lock guards only the last reported size; the frame count is atomic; size changes
// and paints reach the main thread through the renderer's relay, which drops them once the
// renderer is gone. Create, reset and destroy on the main thread (detach from the track first).
#pragma once

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "FarHandCore/Threading/MainThreadRelay.h"
#include "FarHandCore/Transport/RemoteVideoLayer.h"
#include "FarHandCore/Transport/VideoRenderer.h"

namespace farhand {

class RemoteVideoLayerRenderer : public QObject, public VideoRenderer {
  Q_OBJECT

 public:
  explicit RemoteVideoLayerRenderer(QObject *parent = nullptr);
  ~RemoteVideoLayerRenderer() override;

  // The widget that shows the picture; made with the renderer, black until a frame arrives. It is
  // deleted with the renderer unless the owner gave it a parent.
  RemoteVideoLayer *displayLayer() const { return layer_; }

  // The picture's new size in pixels, on the main thread. Set by the owner.
  std::function<void(QSizeF size)> onVideoSizeChange;

  // Frames handed to the layer since creation or the last reset (any thread).
  std::int64_t renderedFrames() const { return renderedFrames_.load(); }

  // Main thread: forgets the last size (the next frame reports it again), zeroes the count and
  // clears the picture.
  void resetStatistics();

  // Decoder thread.
  void setSize(int width, int height) override;
  void renderFrame(const VideoFrame &frame) override;

 private:
  void enqueue();
  void report(double width, double height);

  QPointer<RemoteVideoLayer> layer_;
  std::shared_ptr<platform::MainThreadRelay> relay_;
  std::shared_ptr<RemoteVideoLayerContent> content_;
  std::atomic<std::int64_t> renderedFrames_{0};
  std::mutex lock_;  // guards lastSize_ only
  QSizeF lastSize_{0, 0};
};

}  // namespace farhand
