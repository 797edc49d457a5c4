#pragma once

#include "FarHandCore/Transport/VideoFrame.h"

namespace farhand {

// Something that shows the frames of a RemoteVideoTrack.
//
// Both calls arrive on the decoder's streaming thread, one at a time, never on the main thread:
// an implementation converts or copies what it needs and posts anything else to the main thread.
// It must not block on the main thread (RemoteVideoTrack::removeRenderer waits for a call in
// progress).
class VideoRenderer {
 public:
  virtual ~VideoRenderer() = default;
  // The picture's size in pixels, before the first frame and whenever it changes.
  virtual void setSize(int width, int height) = 0;
  virtual void renderFrame(const VideoFrame &frame) = 0;
};

}  // namespace farhand
