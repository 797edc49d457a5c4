#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "FarHandCore/Transport/VideoRenderer.h"

namespace farhand {

// The incoming video of one peer connection (the controller's view of the host's screen).
//
// The peer connection creates one per negotiated receiver and hands it to its owner on the main
// thread; a renderer attaches with addRenderer() and detaches with removeRenderer() on the main
// thread. Decoded frames arrive through deliver() on the decoder's streaming thread and go to every
// attached renderer while the track is enabled. removeRenderer() returns only after any delivery to
// that renderer has finished, so a renderer may be destroyed right after it. A track outlives the
// connection that made it only as an inert object: after the connection closes nothing is delivered.
class RemoteVideoTrack {
 public:
  // `trackId` names the track: the media id of its transceiver, since the sender's track id does
  // not travel; `streamId` is the media stream it belongs to.
  RemoteVideoTrack(std::string trackId, std::string streamId);

  RemoteVideoTrack(const RemoteVideoTrack &) = delete;
  RemoteVideoTrack &operator=(const RemoteVideoTrack &) = delete;

  const std::string &trackId() const { return trackId_; }
  const std::string &streamId() const { return streamId_; }

  bool isEnabled() const { return enabled_.load(); }
  void setEnabled(bool enabled) { enabled_.store(enabled); }

  // Attaching twice is harmless; the renderer is told the current size at once when one is known.
  void addRenderer(VideoRenderer *renderer);
  void removeRenderer(VideoRenderer *renderer);

  // Frames delivered to renderers so far (any thread).
  int64_t deliveredFrames() const { return deliveredFrames_.load(); }

  // Called by the peer connection on the decoder's thread, one frame at a time.
  void deliver(const VideoFrame &frame);

 private:
  std::string trackId_;
  std::string streamId_;
  std::atomic<bool> enabled_{false};
  std::atomic<int64_t> deliveredFrames_{0};
  std::mutex mutex_;  // guards renderers_ and the size; held while delivering
  std::vector<VideoRenderer *> renderers_;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace farhand
