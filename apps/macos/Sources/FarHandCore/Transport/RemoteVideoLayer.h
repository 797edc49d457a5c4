// The widget that shows the remote picture: the latest frame, aspect-fit and centred on black.
//
// The renderer hands frames to the layer's content from its rendering thread; the content converts
// each to 32-bit RGB with the full-range (JPEG) matrix there, so painting only scales. The widget
// itself is created and painted on the main thread; the owner (the remote-screen view) places it
// with setParent() and setGeometry().
#pragma once

#include <QImage>
#include <QWidget>
#include <memory>
#include <mutex>

#include "FarHandCore/Transport/PixelBuffer.h"

namespace farhand {

// The picture a layer shows, shared between the rendering thread (show, flush) and the main thread
// (latest). Thread-safe; the lock is held only to swap images, never while converting or painting.
class RemoteVideoLayerContent {
 public:
  // Converts a full-range NV12 frame and makes it the picture.
  void show(const PixelBuffer &frame);
  // Removes the picture.
  void flush();
  // The picture (a shared copy), or a null image.
  QImage latest() const;

 private:
  mutable std::mutex mutex_;
  QImage latest_;
  QImage spare_;  // the previous picture, reused for the next conversion when nobody still holds it
};

class RemoteVideoLayer : public QWidget {
  Q_OBJECT

 public:
  explicit RemoteVideoLayer(QWidget *parent = nullptr);

  const std::shared_ptr<RemoteVideoLayerContent> &content() const { return content_; }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  std::shared_ptr<RemoteVideoLayerContent> content_ = std::make_shared<RemoteVideoLayerContent>();
};

}  // namespace farhand
