#include "Platform/Wayland/PortalScreenGrabber.h"

namespace farhand::platform {

PortalScreenGrabber::PortalScreenGrabber(std::shared_ptr<const LatestFrameSlot> slot) : slot_(std::move(slot)) {}

bool PortalScreenGrabber::takeChanges(const CaptureArea &) {
  // An ended stream counts as changed, so that the grab that follows reports the end even while
  // the screen stands still (a still screen sends no frames).
  if (slot_->ended()) return true;
  // The stream carries no damage rectangles: any new frame counts as a change of every area.
  const std::uint64_t sequence = slot_->sequence();
  const bool changed = sequence != seenSequence_;
  seenSequence_ = sequence;
  signalledSequence_ = sequence;
  return changed;
}

ChangeWait PortalScreenGrabber::waitForChange(std::optional<std::chrono::steady_clock::time_point> deadline) {
  const LatestFrameSlot::Progress progress =
      slot_->waitForFrame(signalledSequence_, endSignalled_, deadline, [this] { return woken_.load(); });
  if (progress.ended && !endSignalled_) {
    endSignalled_ = true;
    return ChangeWait::changed;
  }
  if (progress.sequence != signalledSequence_) {
    signalledSequence_ = progress.sequence;
    return ChangeWait::changed;
  }
  if (woken_.exchange(false)) return ChangeWait::woken;
  return ChangeWait::timedOut;
}

void PortalScreenGrabber::wake() {
  woken_.store(true);
  slot_->wakeWaiters();
}

GrabResult PortalScreenGrabber::grab(const CaptureArea &area) {
  if (slot_->ended()) return GrabFailure{"the screen-sharing session ended", true};
  // Before the first frame the picture is black; the first frame then counts as a change.
  if (!slot_->copy(area, pixels_)) return GrabFailure{"the screen-sharing session ended", true};
  return GrabbedImage{pixels_.data(), area.width * 4, area.width, area.height};
}

}  // namespace farhand::platform
