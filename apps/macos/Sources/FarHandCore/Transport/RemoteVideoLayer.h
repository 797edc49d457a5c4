// The widget that shows the remote picture: the latest frame, aspect-fit and centred on black.
//
// The renderer hands frames to the layer's content from its rendering thread; the content converts
// each once, straight from the decoder's planes to 32-bit RGB with the full-range (JPEG) matrix,
// and at the size the layer shows it (scaled with libyuv there when that size differs from the
// frame's by more than a couple of pixels), so painting is a plain copy. The widget itself is
// created and painted on the main thread; the owner (the remote-screen view) places it with
// setParent() and setGeometry(). pictureArrived() (main thread) paints a new picture at once.
//
// In the development application, TOLVANE_DEV_FRAME_TIMES=1 makes the layer print one line on
// standard output for every new picture it puts on the screen (see RemoteFrameTimes).
#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "FarHandCore/Transport/PixelBuffer.h"
#include "FarHandCore/Transport/RemoteFrameTimes.h"
#include "FarHandCore/Transport/VideoFrame.h"

namespace farhand {

// The picture a layer shows, shared between the rendering thread (show, flush) and the main thread
// (setArea, current). Thread-safe; the lock is held only to swap images, never while converting or
// painting. The scratch planes of a scaled conversion belong to the rendering thread.
class RemoteVideoLayerContent {
 public:
  // One converted picture: the image (null when there is none), a number that grows with every
  // picture shown, and the moments it was decoded and converted.
  struct Picture {
    QImage image;
    std::uint64_t serial = 0;
    RemoteFrameTimes times;
  };

  // Converts a full-range I420 frame (decoder-owned planes, read before this returns) or NV12
  // frame and makes it the picture; `decodedNs` is when the frame reached the renderer. False when
  // the frame has no picture.
  bool show(const I420Planes &planes, std::int64_t decodedNs);
  bool show(const PixelBuffer &frame, std::int64_t decodedNs);
  // Removes the picture.
  void flush();
  // The picture (shared copies).
  Picture current() const;
  QImage latest() const { return current().image; }

  // Main thread: the size the picture is shown in (the layer's size while it is visible), or an
  // empty size when unknown, in which case frames are converted at their own size.
  void setArea(QSize area);

  // The size a frame of `frame` pixels is converted to for an area of `area`: the aspect fit,
  // rounded; the frame's own size when the area is empty or the fit is within two pixels of it.
  static QSize conversionSize(QSize frame, QSize area);

 private:
  QImage takeImage(QSize size);
  void publish(QImage image, std::int64_t decodedNs);

  mutable std::mutex mutex_;
  QImage latest_;
  QImage spare_;  // the previous picture, reused for the next conversion when nobody still holds it
  std::uint64_t serial_ = 0;
  RemoteFrameTimes times_;
  std::atomic<std::uint64_t> area_{0};  // width << 32 | height
  std::vector<std::uint8_t> scaled_;   // rendering thread: scaled I420 planes
};

class RemoteVideoLayer : public QWidget {
  Q_OBJECT

 public:
  explicit RemoteVideoLayer(QWidget *parent = nullptr);

  const std::shared_ptr<RemoteVideoLayerContent> &content() const { return content_; }

  // Main thread, after the content took a new picture: paints it now and then reports
  // pictureShown() (when visible).
  void pictureArrived();

 signals:
  // A new picture was painted (main thread).
  void pictureShown();

 protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

 private:
  void publishArea();

  std::shared_ptr<RemoteVideoLayerContent> content_ = std::make_shared<RemoteVideoLayerContent>();
  std::uint64_t paintedSerial_ = 0;
  RemoteFrameTimes paintedTimes_;
  std::uint64_t reportedSerial_ = 0;
};

}  // namespace farhand
