// Receives the screen of a portal session from PipeWire into a LatestFrameSlot:
// pipewiresrc (the session's descriptor and node) ! videoconvert ! BGRx ! appsink.
//
// Main thread owns it; frames arrive on GStreamer's streaming thread, which only copies the frame
// into the slot and posts size changes here. The compositor sends a frame only when the screen
// changed, so a new frame in the slot means the picture changed. An error or the end of the stream
// ends the slot and emits ended() once. Stopping (or destroying) the stream tears the pipeline
// down and joins its threads.
#pragma once

#include <QObject>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Wayland/LatestFrameSlot.h"

typedef struct _GstElement GstElement;

namespace farhand::platform {

class PipeWireScreenStream : public QObject {
  Q_OBJECT

 public:
  explicit PipeWireScreenStream(QObject *parent = nullptr);
  ~PipeWireScreenStream() override;

  // Takes ownership of `pipeWireFd`. Returns why it could not start (missing elements, refused
  // state change); the slot then stays empty.
  std::optional<std::string> start(int pipeWireFd, std::uint32_t node);
  void stop();

  const std::shared_ptr<LatestFrameSlot> &slot() const { return slot_; }

  // What GStreamer's streaming thread may touch (defined with the stream).
  struct Callbacks;

 signals:
  // The frames' size changed (the first frame counts). Main thread.
  void sizeChanged();
  // The stream ended by itself (error or end of stream). Main thread, once.
  void ended(const QString &reason);


 private:
  void endFromStream(const std::string &reason);

  std::shared_ptr<LatestFrameSlot> slot_ = std::make_shared<LatestFrameSlot>();
  GstElement *pipeline_ = nullptr;
  unsigned int busWatch_ = 0;
  std::shared_ptr<Callbacks> callbacks_;
};

}  // namespace farhand::platform
