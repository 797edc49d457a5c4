/*
 * Lends pixel buffers through shared pointers whose deleter puts each buffer back on the free list
 * while there is room. take() and the deleter meet in the shared state, under its mutex.
 */
#include "FarHandCore/Transport/PixelBufferPool.h"

#include <algorithm>

namespace farhand {

PixelBufferPool::PixelBufferPool(int width, int height, size_t maxIdle)
    : width_(std::max(width, 2)), height_(std::max(height, 2)), shared_(std::make_shared<Shared>()) {
  shared_->maxIdle = maxIdle;
}

std::shared_ptr<PixelBuffer> PixelBufferPool::take() {
  std::unique_ptr<PixelBuffer> buffer;
  {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->idle.empty()) {
      buffer = std::move(shared_->idle.back());
      shared_->idle.pop_back();
    }
  }
  if (!buffer) buffer = std::make_unique<PixelBuffer>(width_, height_);
  // Held weakly, so a buffer still in use does not keep the free list alive; `owned` frees it when
  // lock() fails.
  std::weak_ptr<Shared> home = shared_;
  return std::shared_ptr<PixelBuffer>(buffer.release(), [home](PixelBuffer *released) {
    std::unique_ptr<PixelBuffer> owned(released);
    if (auto shared = home.lock()) {
      std::lock_guard lock(shared->mutex);
      if (shared->idle.size() < shared->maxIdle) shared->idle.push_back(std::move(owned));
    }
  });
}

size_t PixelBufferPool::idleCount() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->idle.size();
}

}  // namespace farhand
