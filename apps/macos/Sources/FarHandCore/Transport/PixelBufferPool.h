#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "FarHandCore/Transport/PixelBuffer.h"

namespace farhand {

// A source of full-range NV12 pixel buffers of one fixed size that recycles them.
//
// take() is called on the producer's thread (the main thread); a buffer comes back to the pool when
// its last reference is dropped, on whichever thread that happens (the encoder releases its
// references on a streaming thread), so the free list is guarded by a lock. The pool keeps at most
// `maxIdle` idle buffers; a buffer released after the pool is gone is simply freed.
class PixelBufferPool {
 public:
  PixelBufferPool(int width, int height, size_t maxIdle = 8);

  int width() const { return width_; }
  int height() const { return height_; }

  // A buffer of the pool's size: an idle one when there is one, else a new one. Contents undefined.
  std::shared_ptr<PixelBuffer> take();

  // Idle buffers waiting to be taken again (for tests and diagnostics).
  size_t idleCount() const;

 private:
  struct Shared {
    std::mutex mutex;
    std::vector<std::unique_ptr<PixelBuffer>> idle;
    size_t maxIdle = 0;
  };
  int width_;
  int height_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace farhand
