/*
 * Fans each decoded frame out to the attached renderers while holding the mutex that also guards
 * attaching and detaching. Renderer callbacks therefore run with the lock held and must not add or
 * remove renderers on the same track, which would deadlock.
 */
#include "FarHandCore/Transport/RemoteVideoTrack.h"

#include <algorithm>

namespace farhand {

RemoteVideoTrack::RemoteVideoTrack(std::string trackId, std::string streamId)
    : trackId_(std::move(trackId)), streamId_(std::move(streamId)) {}

void RemoteVideoTrack::addRenderer(VideoRenderer *renderer) {
  if (!renderer) return;
  std::lock_guard lock(mutex_);
  if (std::find(renderers_.begin(), renderers_.end(), renderer) != renderers_.end()) return;
  renderers_.push_back(renderer);
  if (width_ > 0 && height_ > 0) renderer->setSize(width_, height_);
}

void RemoteVideoTrack::removeRenderer(VideoRenderer *renderer) {
  std::lock_guard lock(mutex_);
  renderers_.erase(std::remove(renderers_.begin(), renderers_.end(), renderer), renderers_.end());
}

void RemoteVideoTrack::deliver(const VideoFrame &frame) {
  if (!enabled_.load() || frame.width() <= 0 || frame.height() <= 0) return;
  std::lock_guard lock(mutex_);
  // The size is stored before the loop, and an attached renderer hears of a change before it gets
  // the first frame of that size.
  const bool resized = frame.width() != width_ || frame.height() != height_;
  width_ = frame.width();
  height_ = frame.height();
  for (VideoRenderer *renderer : renderers_) {
    if (resized) renderer->setSize(width_, height_);
    renderer->renderFrame(frame);
  }
  deliveredFrames_.fetch_add(1);
}

}  // namespace farhand
