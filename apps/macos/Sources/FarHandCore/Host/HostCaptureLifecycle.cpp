#include "FarHandCore/Host/HostCaptureLifecycle.h"

#include "FarHandCore/Signaling/SessionCoordinator.h"

namespace farhand {

HostCaptureLifecycle::~HostCaptureLifecycle() {
  if (captureRetry_) captureRetry_->cancel();
  if (icePathSampler_) icePathSampler_->cancel();
}

void HostCaptureLifecycle::startCapture() {}

void HostCaptureLifecycle::stopCapture() {
  if (auto retry = std::exchange(captureRetry_, nullptr)) retry->cancel();
  if (auto sampler = std::exchange(icePathSampler_, nullptr)) sampler->cancel();
  auto &c = coordinator_;
  if (!c.frameProducer_) return;
  auto producer = std::move(c.frameProducer_);
  c.setCaptureState(CaptureState::idle());
  // The source's stop() returns at once here; it goes away from the event loop.
  producer->stop();
}

}  // namespace farhand
