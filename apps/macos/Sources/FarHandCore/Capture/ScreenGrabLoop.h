// The grab thread of the screen capture: at the asked rate, asks the grabber what changed, reads
// and converts changed pictures into full-range NV12 buffers, and hands every result on.
//
// Owns its thread, the grabber and a fixed set of frame buffers: a grab is skipped while every
// buffer is still held downstream, so a slow consumer costs frames, never memory. The first grab
// after start and after every size change counts as changed. Callbacks run on the grab thread and
// must only copy and post. A grab failure is reported once and ends the loop. Construct, update()
// and destroy from one thread (the main thread); destruction stops and joins the thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FarHandCore/Capture/ScreenFrameConverter.h"
#include "FarHandCore/Transport/PixelBuffer.h"
#include "Platform/ScreenCaptureBackend.h"

namespace farhand {

class ScreenGrabLoop {
 public:
  struct Settings {
    platform::CaptureArea area;  // what to read
    int width = 0;               // size of the frames handed on
    int height = 0;
    int fps = 30;
    bool operator==(const Settings &) const = default;
  };
  struct Grab {
    std::shared_ptr<const PixelBuffer> frame;  // null when nothing changed
    std::int64_t timeNs = 0;                   // steady clock
    bool changed = false;
    bool hadChangeInfo = false;  // whether the display reported what changed
  };
  using GrabCallback = std::function<void(Grab grab)>;
  using FailureCallback = std::function<void(std::string reason)>;

  // The number of frame buffers: at most this many frames are in flight.
  static constexpr int kBufferCount = 5;

  ScreenGrabLoop(std::unique_ptr<platform::ScreenGrabber> grabber, Settings settings, GrabCallback onGrab,
                 FailureCallback onFailure);
  ~ScreenGrabLoop();
  ScreenGrabLoop(const ScreenGrabLoop &) = delete;
  ScreenGrabLoop &operator=(const ScreenGrabLoop &) = delete;

  // Takes effect at the next grab; a new rate also moves the next grab's time.
  void update(const Settings &settings);

  // Grabs skipped because every buffer was in use (any thread).
  std::int64_t skippedGrabs() const { return skippedGrabs_.load(); }

 private:
  void run();
  std::shared_ptr<PixelBuffer> freeBuffer();

  std::unique_ptr<platform::ScreenGrabber> grabber_;
  GrabCallback onGrab_;
  FailureCallback onFailure_;
  ScreenFrameConverter converter_;
  std::vector<std::shared_ptr<PixelBuffer>> buffers_;  // grab thread only

  std::mutex mutex_;
  std::condition_variable wake_;
  Settings settings_;           // guarded by mutex_
  std::uint64_t revision_ = 0;  // guarded by mutex_; counts update() calls
  bool stopping_ = false;       // guarded by mutex_
  std::atomic<std::int64_t> skippedGrabs_{0};
  std::thread thread_;
};

}  // namespace farhand
