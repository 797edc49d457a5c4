// What a still screen costs the host's grab thread, and how late a change after a still screen is
// grabbed: the grab loop woken by the display's change signals, against the same loop grabbing on
// a tick at its rate and asking what changed at every tick (how capture ran before it waited for
// changes). Both run in the same process on $DISPLAY, one after the other.
//
// Still screen: CPU time of the process and wake-ups of the grab thread over a few seconds, at
// 30, 5 and 1 fps (woken by changes, that includes the read and conversion of the still screen
// every stillRefresh(); the display server's own time for that copy is not this process's).
// Delay: at the deep-idle rate of 1 fps, after a still period of random length, a rectangle is
// drawn by a second client; the delay is from the end of the draw (XSync) to the grab that carries
// it. Prints both and their ratios.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <variant>
#include <vector>

#include "../../tools/ToolCommandLine.h"
#include "../Percentile.h"
#include "FarHandCore/Capture/ScreenGrabLoop.h"
#include "Platform/X11/XShmScreenGrabber.h"

// Xlib last: its macros clash with Qt's names.
#include <X11/Xlib.h>

using namespace farhand;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

namespace {

using tamberlowen::bench::percentile;

enum class Mode { onChange, onTick };

const char *nameOf(Mode mode) { return mode == Mode::onChange ? "woken by changes" : "tick (before)"; }

// The real grabber, counting the grab thread's wake-ups. On a tick it hides the change signals and
// sleeps until the deadline, as the loop did before.
class CountingGrabber : public platform::ScreenGrabber {
 public:
  CountingGrabber(std::unique_ptr<platform::ScreenGrabber> inner, Mode mode, std::atomic<int> &wakeUps)
      : inner_(std::move(inner)), mode_(mode), wakeUps_(wakeUps) {}

  bool reportsChanges() const override { return mode_ == Mode::onChange && inner_->reportsChanges(); }
  // Woken by changes, a still screen is read again as in the application.
  std::optional<std::chrono::milliseconds> stillRefresh() const override {
    return mode_ == Mode::onChange ? inner_->stillRefresh() : std::nullopt;
  }
  bool takeChanges(const platform::CaptureArea &area) override { return inner_->takeChanges(area); }
  platform::GrabResult grab(const platform::CaptureArea &area) override { return inner_->grab(area); }
  platform::ChangeWait waitForChange(std::optional<SteadyClock::time_point> deadline) override {
    if (mode_ == Mode::onChange) {
      const platform::ChangeWait result = inner_->waitForChange(deadline);
      wakeUps_ += 1;
      return result;
    }
    std::unique_lock lock(mutex_);
    const auto woken = [&] { return woken_; };
    const bool wasWoken = deadline ? wake_.wait_until(lock, *deadline, woken) : (wake_.wait(lock, woken), true);
    woken_ = false;
    wakeUps_ += 1;
    return wasWoken ? platform::ChangeWait::woken : platform::ChangeWait::timedOut;
  }
  void wake() override {
    inner_->wake();
    {
      std::lock_guard lock(mutex_);
      woken_ = true;
    }
    wake_.notify_all();
  }

 private:
  std::unique_ptr<platform::ScreenGrabber> inner_;
  Mode mode_;
  std::atomic<int> &wakeUps_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
};

struct Capture {
  std::atomic<int> wakeUps{0};
  std::atomic<int> changedGrabs{0};
  std::atomic<std::int64_t> lastChangedAtNs{0};  // steady clock, when the grab was handed on
  std::unique_ptr<ScreenGrabLoop> loop;
};

double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch()).count();
}

bool startCapture(Capture &capture, Mode mode, int fps, const platform::CaptureArea &area) {
  auto opened = platform::XShmScreenGrabber::open();
  auto *grabber = std::get_if<std::unique_ptr<platform::ScreenGrabber>>(&opened);
  if (grabber == nullptr) return false;
  auto counting = std::make_unique<CountingGrabber>(std::move(*grabber), mode, capture.wakeUps);
  capture.loop = std::make_unique<ScreenGrabLoop>(
      std::move(counting), ScreenGrabLoop::Settings{area, area.width, area.height, fps, fps},
      [&capture](ScreenGrabLoop::Grab grab) {
        if (!grab.changed) return;
        capture.lastChangedAtNs = steadyNs();
        capture.changedGrabs += 1;
      },
      [](std::string reason) { std::fprintf(stderr, "capture failed: %s\n", reason.c_str()); });
  for (int i = 0; i < 2000 && capture.changedGrabs == 0; ++i)
    std::this_thread::sleep_for(1ms);
  return capture.changedGrabs > 0;
}

struct StillCost {
  double cpuPercent = 0;
  double wakeUpsPerSecond = 0;
};

StillCost stillCost(Mode mode, int fps, const platform::CaptureArea &area, std::chrono::seconds still) {
  Capture capture;
  if (!startCapture(capture, mode, fps, area)) return {};
  std::this_thread::sleep_for(200ms);
  const int wakeUps = capture.wakeUps;
  const double cpu = processCpuSeconds();
  const auto from = SteadyClock::now();
  std::this_thread::sleep_for(still);
  const double seconds = std::chrono::duration<double>(SteadyClock::now() - from).count();
  StillCost cost{100.0 * (processCpuSeconds() - cpu) / seconds, (capture.wakeUps - wakeUps) / seconds};
  capture.loop.reset();
  return cost;
}

// Delays in ms of changes drawn after a still period of 1.2 to 2.2 s, at 1 fps.
std::vector<double> changeDelays(Mode mode, Display *painter, const platform::CaptureArea &area, int samples,
                                 std::mt19937 &random) {
  Capture capture;
  std::vector<double> delays;
  if (!startCapture(capture, mode, 1, area)) return delays;
  const Window root = DefaultRootWindow(painter);
  GC gc = XCreateGC(painter, root, 0, nullptr);
  std::uniform_int_distribution<int> stillMs(1200, 2200);
  for (int i = 0; i < samples; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(stillMs(random)));
    const int grabs = capture.changedGrabs;
    XSetForeground(painter, gc, (i % 2) != 0 ? 0xffffffUL : 0x3050a0UL);
    XFillRectangle(painter, root, gc, 40, 40, 200, 120);
    XSync(painter, False);
    const std::int64_t drawn = steadyNs();
    for (int wait = 0; wait < 3000 && capture.changedGrabs == grabs; ++wait)
      std::this_thread::sleep_for(1ms);
    if (capture.changedGrabs == grabs) continue;
    delays.push_back(static_cast<double>(capture.lastChangedAtNs - drawn) / 1e6);
  }
  XFreeGC(painter, gc);
  capture.loop.reset();
  return delays;
}

}  // namespace

int main(int argc, char **argv) {
  if (const auto done = ToolCommandLine::answerHelp(
          argc, argv,
          "usage: capture_idle_bench\n"
          "What a still screen costs the grab thread and how late a change after a still screen is grabbed,\n"
          "on the X display in $DISPLAY (tests/support/with-xvfb.sh build/bench/capture-idle/capture_idle_bench).\n"))
    return *done;
  if (const auto refused = ToolCommandLine::refuseUnknownOption(argc, argv, "capture_idle_bench", {})) return *refused;
  Display *painter = XOpenDisplay(nullptr);
  if (painter == nullptr) {
    std::fprintf(stderr, "no X display ($DISPLAY)\n");
    return 1;
  }
  const platform::CaptureArea area{0, 0, std::min(DisplayWidth(painter, DefaultScreen(painter)), 1280),
                                   std::min(DisplayHeight(painter, DefaultScreen(painter)), 720)};
  std::printf("grab thread on a still %dx%d screen, 4 s each\n", area.width, area.height);
  std::printf("  %-18s %4s %10s %12s\n", "mode", "fps", "cpu %", "wake-ups/s");
  for (const int fps : {30, 5, 1}) {
    for (const Mode mode : {Mode::onTick, Mode::onChange}) {
      const StillCost cost = stillCost(mode, fps, area, 4s);
      std::printf("  %-18s %4d %10.3f %12.1f\n", nameOf(mode), fps, cost.cpuPercent, cost.wakeUpsPerSecond);
    }
  }

  std::mt19937 random(35);
  constexpr int kSamples = 12;
  std::printf("\ndelay of a change after 1.2-2.2 s of still screen at 1 fps (ms, n=%d each)\n", kSamples);
  std::printf("  %-18s %8s %8s %8s\n", "mode", "p50", "p95", "max");
  double p50[2] = {0, 0};
  for (const Mode mode : {Mode::onTick, Mode::onChange}) {
    const std::vector<double> delays = changeDelays(mode, painter, area, kSamples, random);
    const int index = mode == Mode::onChange ? 1 : 0;
    p50[index] = percentile(delays, 0.5);
    std::printf("  %-18s %8.1f %8.1f %8.1f  (%zu grabbed)\n", nameOf(mode), p50[index], percentile(delays, 0.95),
                percentile(delays, 1.0), delays.size());
  }
  if (p50[1] > 0) std::printf("p50 woken by changes / tick: %.4f\n", p50[1] / p50[0]);
  XCloseDisplay(painter);
  return 0;
}
