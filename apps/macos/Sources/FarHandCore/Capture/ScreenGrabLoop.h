// The grab thread of the screen capture: sleeps until the display signals a change, then asks the
// grabber what changed, reads and converts a changed picture into a full-range NV12 buffer (a large
// one read in bands, each converted while the next is read), and hands every result on. When to
// grab is GrabPacing's rule: changed grabs at least 1 / fps apart, a change after a still screen at
// once, a display that signals nothing on a tick at the rate. A still screen costs no wake-up,
// except a read and conversion every grabber's stillRefresh() where it has one, into a buffer no
// one holds and handed on to no one.
//
// Owns its thread, the grabber and a fixed set of frame buffers: while every buffer is still held
// downstream the grab waits and is retried shortly, so a slow consumer costs frames, never memory.
// The first grab after start and after every size or area change counts as changed. A result that
// is not changed means the display signalled a change outside the area. A failed read is retried
// after a short back-off; a run of failures, or a lost connection, is reported once and ends the
// loop. Callbacks run on the grab thread and must only copy and post. Construct, update() and
// destroy from one thread (the main thread); update() and destruction wake the thread at once, and
// destruction stops and joins it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "FarHandCore/Capture/ScreenCaptureBackend.h"
#include "FarHandCore/Capture/ScreenFrameConverter.h"
#include "FarHandCore/Transport/PixelBuffer.h"

namespace farhand {

class ScreenGrabLoop {
 public:
  struct Settings {
    platform::CaptureArea area;  // what to read
    int width = 0;               // size of the frames handed on
    int height = 0;
    int fps = 30;
    int activeFps = 30;  // the rate a changed grab returns to before the main thread confirms it
    bool operator==(const Settings &) const = default;
  };
  struct Grab {
    std::shared_ptr<const PixelBuffer> frame;  // null when nothing changed
    std::int64_t timeNs = 0;                   // the loop's clock
    bool changed = false;
    bool hadChangeInfo = false;  // whether the display reported what changed
  };
  using GrabCallback = std::function<void(Grab grab)>;
  using FailureCallback = std::function<void(std::string reason)>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // The number of frame buffers: at most this many frames are in flight.
  static constexpr int kBufferCount = 5;

  // The clock defaults to the steady clock; a test passes its own together with a grabber whose
  // waitForChange moves it.
  ScreenGrabLoop(std::unique_ptr<platform::ScreenGrabber> grabber, Settings settings, GrabCallback onGrab,
                 FailureCallback onFailure, Clock clock = {});
  ~ScreenGrabLoop();
  ScreenGrabLoop(const ScreenGrabLoop &) = delete;
  ScreenGrabLoop &operator=(const ScreenGrabLoop &) = delete;

  // Takes effect at once: wakes the thread, unless only the rate went down (which matters only
  // when the thread next wakes anyway).
  void update(const Settings &settings);

  // Grabs put off because every buffer was in use, retries included (any thread).
  std::int64_t skippedGrabs() const { return skippedGrabs_.load(); }

 private:
  void run();
  // The buffer pool, made at the settings' size on first use (grab thread).
  void ensureBuffers(const Settings &settings);
  std::shared_ptr<PixelBuffer> freeBuffer();
  // Reads `area` and converts it into `buffer`, band by band as the display delivers the rows.
  platform::GrabResult readInto(const platform::CaptureArea &area, PixelBuffer &buffer);

  std::unique_ptr<platform::ScreenGrabber> grabber_;
  GrabCallback onGrab_;
  FailureCallback onFailure_;
  Clock clock_;
  ScreenFrameConverter converter_;
  std::vector<std::shared_ptr<PixelBuffer>> buffers_;  // grab thread only

  std::mutex mutex_;
  Settings settings_;           // guarded by mutex_
  std::uint64_t revision_ = 0;  // guarded by mutex_; counts update() calls
  bool stopping_ = false;       // guarded by mutex_
  std::atomic<std::int64_t> skippedGrabs_{0};
  std::thread thread_;
};

}  // namespace farhand
