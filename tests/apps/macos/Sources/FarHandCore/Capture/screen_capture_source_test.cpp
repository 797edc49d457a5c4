// Runs under a private Xvfb (tests/support/with-xvfb.sh, 1920x1080x24); a few cases start a second
// server of their own to take away MIT-SHM or to lose the connection.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "FarHandCore/Capture/ScreenCaptureSource.h"
#include "Platform/X11/X11ScreenCaptureBackend.h"
#include "QtTestLoop.h"
#include "x11_painter.h"

namespace farhand {
namespace {

using farhand::testing::runFor;
using farhand::testing::runUntil;
using namespace std::chrono_literals;

// An Xvfb of the test's own, on a display number it picks (-displayfd).
class PrivateXvfb {
 public:
  // The read below blocks until the server writes its display number, so by the end of
  // construction the server is up and name() is usable. If the pipe cannot be made or the server
  // does not start, the read gets nothing and name() stays empty, which the tests assert against
  // before going on.
  explicit PrivateXvfb(std::vector<std::string> extraArguments = {}) {
    int channel[2];
    if (pipe(channel) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // Descriptor 3 is the one named after -displayfd in the arguments; the copy stays open
      // across execvp.
      dup2(channel[1], 3);
      std::vector<std::string> arguments = {"Xvfb", "-displayfd", "3",         "-screen",
                                            "0",    "640x480x24", "-nolisten", "tcp"};
      arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
      // These pointers lead into the strings of `arguments`, so that vector must not change once
      // they are collected.
      std::vector<char *> argv;
      for (std::string &argument : arguments)
        argv.push_back(argument.data());
      // execvp finds the end of the list by this null pointer.
      argv.push_back(nullptr);
      freopen("/dev/null", "w", stderr);
      execvp("Xvfb", argv.data());
      // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers the fork
      // copied from the test process, which would otherwise run or be flushed twice.
      _exit(127);
    }
    // The parent has to drop its own write end: while it is open, a child that dies without
    // writing would leave the read waiting forever instead of ending it with 0.
    close(channel[1]);
    char text[16] = {};
    const ssize_t length = read(channel[0], text, sizeof text - 1);
    close(channel[0]);
    // The server ends the number with a newline, which is cut off: "7\n" has length 2, one
    // character is kept, and the name becomes ":7".
    if (length > 0) name_ = ":" + std::string(text, static_cast<std::size_t>(length) - (text[length - 1] == '\n'));
  }
  ~PrivateXvfb() { kill(); }
  const std::string &name() const { return name_; }
  void kill() {
    // Makes a second call harmless, so a test may kill the server early and the destructor still
    // run. It also keeps -1 away from ::kill, where it would mean every process the user may
    // signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // Waits for the process to end and reaps it, so its connections are closed when kill()
    // returns.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// Points $DISPLAY elsewhere for the life of the value.
class DisplayOverride {
 public:
  // A null display removes the variable instead of setting it. The old value is copied first,
  // because setenv and unsetenv may invalidate the pointer getenv gave.
  explicit DisplayOverride(const char *display) {
    if (const char *old = std::getenv("DISPLAY")) old_ = old;
    if (display) {
      setenv("DISPLAY", display, 1);
    } else {
      unsetenv("DISPLAY");
    }
  }
  ~DisplayOverride() {
    // An empty old_ means the variable was not set before, which is restored as unset and not as
    // an empty string.
    if (old_) {
      setenv("DISPLAY", old_->c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }

 private:
  std::optional<std::string> old_;
};

// A display lookup the test moves by hand; grabbing stays real.
class MovableDisplays : public platform::X11ScreenCaptureBackend {
 public:
  // Starts as the whole 1920x1080 test screen; nullopt plays the part of no display being there.
  std::optional<platform::CaptureArea> area = platform::CaptureArea{0, 0, 1920, 1080};
  std::optional<platform::CaptureArea> mainArea() override { return area; }
  // The new area is stored before the signal goes out, so a receiver that asks mainArea() in its
  // slot already gets it.
  void change(platform::CaptureArea next) {
    area = next;
    emit displaysChanged();
  }
};

// Keeps what a producer reports, for the test to compare. The fields have no lock, so they rely on
// the callbacks running on the thread that runs the test's loop.
struct Recorder {
  std::vector<std::tuple<int, int, double>> sizes;
  std::shared_ptr<const PixelBuffer> lastFrame;
  int frames = 0;
  std::vector<CaptureFailure> failures;

  void attach(VideoFrameProducer &producer) {
    producer.onSizeChange = [this](int w, int h, double s) { sizes.emplace_back(w, h, s); };
    producer.onFrame = [this](std::shared_ptr<const PixelBuffer> frame, std::int64_t) {
      lastFrame = std::move(frame);
      frames += 1;
    };
    producer.onFailure = [this](const CaptureFailure &failure) { failures.push_back(failure); };
  }
};

// Rows are lumaStride() bytes apart, which may be more than the width, so the offset is y times
// the stride plus x. The result is between 0 and 255.
int lumaAt(const PixelBuffer &frame, int x, int y) {
  return frame.lumaData()[static_cast<std::ptrdiff_t>(y) * frame.lumaStride() + x];
}

class ScreenCaptureSourceTest : public ::testing::Test {
 protected:
  void SetUp() override { farhand::testing::testApplication(); }
};

TEST_F(ScreenCaptureSourceTest, StartsAtTheScreenSizeCappedByTheMode) {
  ScreenCaptureSource source(AdaptiveFrameRatePolicy::standard(),
                             std::make_unique<platform::X11ScreenCaptureBackend>());
  Recorder recorder;
  recorder.attach(source);
  // nullopt means the start succeeded. The size is reported before start() returns, which is why
  // it is checked without running the loop; frames need the loop.
  ASSERT_EQ(source.start(), std::nullopt);
  EXPECT_EQ(recorder.sizes, (std::vector<std::tuple<int, int, double>>{{1920, 1080, 1.0}}));
  EXPECT_EQ(source.start(), std::nullopt);  // already running: nothing happens
  EXPECT_EQ(recorder.sizes.size(), 1u);
  ASSERT_TRUE(runUntil([&] { return recorder.frames >= 1; }, 15s));
  EXPECT_EQ(recorder.lastFrame->width(), 1920);
  EXPECT_EQ(recorder.lastFrame->height(), 1080);

  source.apply(QualityProfile::profile(QualityWireMode::smooth, 1920, 1080));
  // The callback comes within apply(), but a frame of the old size may still be on its way, so the
  // width is waited for below.
  EXPECT_EQ(recorder.sizes.back(), std::make_tuple(1280, 720, 1.0));
  ASSERT_TRUE(runUntil([&] { return recorder.lastFrame->width() == 1280; }, 15s));
  EXPECT_EQ(recorder.lastFrame->height(), 720);
  // The size is reported again even when it stays the same.
  source.apply(QualityProfile::profile(QualityWireMode::smooth, 1920, 1080));
  // One report from start() and one from each of the two apply() calls.
  EXPECT_EQ(recorder.sizes.size(), 3u);
  source.stop();
  EXPECT_FALSE(source.isRunning());
}

TEST_F(ScreenCaptureSourceTest, ProfileBeforeStartSetsTheFirstSize) {
  ScreenCaptureSource source(AdaptiveFrameRatePolicy::standard(),
                             std::make_unique<platform::X11ScreenCaptureBackend>());
  Recorder recorder;
  recorder.attach(source);
  // Nothing is reported while the source is stopped, but the profile is kept: start() then caps
  // 1920x1080 to 1280x720 and reports that size alone, never the full one first.
  source.apply(QualityProfile::profile(QualityWireMode::smooth, 0, 0));
  EXPECT_TRUE(recorder.sizes.empty());
  ASSERT_EQ(source.start(), std::nullopt);
  EXPECT_EQ(recorder.sizes, (std::vector<std::tuple<int, int, double>>{{1280, 720, 1.0}}));
}

TEST_F(ScreenCaptureSourceTest, DrawingProducesChangedFramesInFullRange) {
  ScreenCaptureSource source(AdaptiveFrameRatePolicy::standard(),
                             std::make_unique<platform::X11ScreenCaptureBackend>());
  Recorder recorder;
  recorder.attach(source);
  ASSERT_EQ(source.start(), std::nullopt);
  ASSERT_TRUE(runUntil([&] { return recorder.frames >= 1; }, 15s));
  runFor(300ms);
  // Nothing draws on this server: the grab thread sleeps, nothing is grabbed or handed on.
  EXPECT_EQ(recorder.frames, 1);
  EXPECT_EQ(source.idleFrames(), 0);

  Painter painter;
  // The two rectangles cover x 100 to 299 and 400 to 599, y 100 to 199, so the points read below,
  // (200, 150) and (500, 150), lie at their centres.
  painter.fill(100, 100, 200, 100, 0xffffff);
  painter.fill(400, 100, 200, 100, 0x000000);
  // The first new frame may hold only one of the two rectangles, so the pixels get a wait of their
  // own.
  ASSERT_TRUE(runUntil([&] { return recorder.frames >= 2; }, 15s));
  // Full range: white is 255 and black 0 (limited range would give 235 and 16).
  ASSERT_TRUE(runUntil(
      [&] { return lumaAt(*recorder.lastFrame, 200, 150) == 255 && lumaAt(*recorder.lastFrame, 500, 150) == 0; }, 15s));
  EXPECT_EQ(source.framesWithoutDirtyInfo(), 0);
  EXPECT_EQ(source.deliveredFrames(), recorder.frames);
}

// A sink of the test's own: takes frames while `taking`, and writes the time of each into `log`,
// as the frames the main thread is handed are written there too: the order a connection fed from
// both sides gets them in.
struct KeepingSink : platform::FrameSink {
  // submit() runs on the grab thread and write() on the main thread, and both append to the same
  // log.
  std::mutex mutex;
  std::vector<std::int64_t> log;  // guarded by mutex, as all below
  // Only the last: the grab loop's few buffers are written again once nobody holds them.
  std::shared_ptr<const PixelBuffer> lastTaken;
  int taken = 0;
  bool calledOnTheMainThread = false;
  // Atomic because the test flips it on the main thread while submit() reads it before taking the
  // lock.
  std::atomic<bool> taking{true};

  Submission submit(std::shared_ptr<const PixelBuffer> frame, std::int64_t timeNs) override {
    // A refused frame must not be logged here: it goes on to onFrame, whose write() logs it, and
    // two entries would break the check that each frame comes once.
    if (!taking) return Submission::refused;
    std::lock_guard lock(mutex);
    // Once true it stays true, so a single call on the wrong thread is still seen at the end.
    calledOnTheMainThread = calledOnTheMainThread || QThread::currentThread() == qApp->thread();
    lastTaken = std::move(frame);
    taken += 1;
    log.push_back(timeNs);
    return Submission::taken;
  }
  void write(std::int64_t timeNs) {
    std::lock_guard lock(mutex);
    log.push_back(timeNs);
  }
};

// With a sink set, a changed frame goes into it on the grab thread and is reported through
// onSentFrame; a frame the sink refuses, or one without a sink, goes to onFrame. Each frame comes
// once, and none overtakes an earlier one on its way to the connection.
TEST_F(ScreenCaptureSourceTest, FramesGoIntoTheSinkOnTheGrabThreadAndRefusedOnesToOnFrame) {
  ScreenCaptureSource source(AdaptiveFrameRatePolicy::standard(),
                             std::make_unique<platform::X11ScreenCaptureBackend>());
  Recorder recorder;
  recorder.attach(source);
  auto sink = std::make_shared<KeepingSink>();
  // Replaces the callback attach() set, so that frames handed to the main thread enter the sink's
  // log as well as the recorder.
  source.onFrame = [&](std::shared_ptr<const PixelBuffer> frame, std::int64_t timeNs) {
    sink->write(timeNs);
    recorder.lastFrame = std::move(frame);
    recorder.frames += 1;
  };
  int sent = 0;
  const platform::FrameSink *sentThrough = nullptr;
  std::shared_ptr<const PixelBuffer> lastSent;
  source.onSentFrame = [&](std::shared_ptr<const PixelBuffer> frame, std::int64_t, const platform::FrameSink &through) {
    sent += 1;
    sentThrough = &through;
    lastSent = std::move(frame);
  };
  ASSERT_EQ(source.start(), std::nullopt);
  // The first frame arrives before a sink is set and so takes the onFrame route; the exact counts
  // below start from that one.
  ASSERT_TRUE(runUntil([&] { return recorder.frames >= 1; }, 15s));

  source.setFrameSink(sink);
  Painter painter;
  painter.fill(100, 100, 50, 50, 0xffffff);
  ASSERT_TRUE(runUntil([&] { return sent >= 1; }, 15s));
  EXPECT_EQ(sentThrough, sink.get());
  EXPECT_EQ(recorder.frames, 1);
  {
    std::lock_guard lock(sink->mutex);
    ASSERT_EQ(sink->taken, 1);
    // The same buffer, not an equal copy, is given to the sink and to onSentFrame.
    EXPECT_EQ(sink->lastTaken, lastSent);
    EXPECT_FALSE(sink->calledOnTheMainThread);
  }
  EXPECT_EQ(lumaAt(*lastSent, 120, 120), 255);

  sink->taking = false;
  painter.fill(100, 100, 50, 50, 0x000000);
  ASSERT_TRUE(runUntil([&] { return recorder.frames >= 2; }, 15s));
  EXPECT_EQ(lumaAt(*recorder.lastFrame, 120, 120), 0);
  EXPECT_EQ(sent, 1);

  // Changes one after the other while the sink takes and refuses by turns.
  for (int change = 0; change < 8; ++change) {
    SCOPED_TRACE("change " + std::to_string(change));
    // Changes 0, 3 and 6 are refused and the other five taken, so the route switches in both
    // directions.
    sink->taking = change % 3 != 0;
    // The sum is compared because either route may bring the frame. Waiting for it before the next
    // fill keeps two changes from merging into one frame.
    const int before = recorder.frames + sent;
    // Neighbouring changes differ in colour, and the first differs from the black square left
    // above, so each fill really alters the screen.
    painter.fill(100, 100, 50, 50, change % 2 ? 0xffffff : 0x404040);
    ASSERT_TRUE(runUntil([&] { return recorder.frames + sent > before; }, 15s));
  }
  source.setFrameSink(nullptr);
  const int beforeUnset = recorder.frames;
  painter.fill(100, 100, 50, 50, 0x808080);
  ASSERT_TRUE(runUntil([&] { return recorder.frames > beforeUnset; }, 15s));

  // The counter covers both routes, those sent through the sink and those handed to onFrame.
  EXPECT_EQ(source.deliveredFrames(), recorder.frames + sent);
  std::lock_guard lock(sink->mutex);
  EXPECT_TRUE(std::is_sorted(sink->log.begin(), sink->log.end()));
  // is_sorted accepts equal neighbours, so this looks for them: together the two checks demand
  // strictly rising times, with no frame late and none logged twice.
  EXPECT_EQ(std::adjacent_find(sink->log.begin(), sink->log.end()), sink->log.end());
  EXPECT_EQ(sink->log.size(), static_cast<std::size_t>(recorder.frames + sent));
}

TEST_F(ScreenCaptureSourceTest, ChangesOutsideTheCapturedAreaCountAsIdleFrames) {
  auto backend = std::make_unique<MovableDisplays>();
  backend->area = platform::CaptureArea{0, 0, 800, 600};
  ScreenCaptureSource source(AdaptiveFrameRatePolicy::standard(), std::move(backend));
  Recorder recorder;
  recorder.attach(source);
  ASSERT_EQ(source.start(), std::nullopt);
  ASSERT_TRUE(runUntil([&] { return recorder.frames >= 1; }, 15s));
  Painter painter;
  // Lies wholly outside the 800x600 area but on the same screen, so the server reports damage
  // although no captured pixel changed.
  painter.fill(1000, 700, 50, 50, 0xff00ff);
  ASSERT_TRUE(runUntil([&] { return source.idleFrames() >= 1; }, 15s));
  EXPECT_EQ(recorder.frames, 1);
  painter.fill(700, 500, 50, 50, 0xff00ff);  // straddles the edge of the area
  ASSERT_TRUE(runUntil([&] { return recorder.frames >= 2; }, 15s));
}

TEST_F(ScreenCaptureSourceTest, AChangeAtTheDeepIdleRateIsHandedOnBeforeItsTick) {
  // The rates step through 30, 5 and 1 frames a second; the last value is the deep-idle interval
  // in seconds.
  ScreenCaptureSource source(AdaptiveFrameRatePolicy{30, 5, 1, 0.5, 1.0},
                             std::make_unique<platform::X11ScreenCaptureBackend>());
  Recorder recorder;
  recorder.attach(source);
  ASSERT_EQ(source.start(), std::nullopt);
  Painter painter;
  // The second round shows that the source falls back to deep idle after a change and can be woken
  // from it again.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Deep idle: the screen has been still for at least the deep-idle interval of one second.
    ASSERT_TRUE(runUntil([&] { return source.currentFPS() == 1; }, 20s));
    // White meets the idle screen and black follows at once. Ending on black makes the next
    // round's white a change again.
    for (const unsigned long colour : {0xffffffUL, 0x000000UL}) {
      SCOPED_TRACE(colour);
      // At 1 fps the tick would come up to a second later; the change wakes the grab thread.
      // A second change soon after is not held at the idle interval either.
      const int frames = recorder.frames;
      const auto drawn = std::chrono::steady_clock::now();
      painter.fill(20, 20, 40, 40, colour);
      ASSERT_TRUE(runUntil([&] { return recorder.frames > frames; }, 10s));
      EXPECT_LT(std::chrono::steady_clock::now() - drawn, 600ms);
      EXPECT_EQ(lumaAt(*recorder.lastFrame, 40, 40), colour == 0 ? 0 : 255);
    }
  }
}

TEST_F(ScreenCaptureSourceTest, ADisplayWithoutDamageIsGrabbedOnATick) {
  PrivateXvfb server({"-extension", "DAMAGE"});
  ASSERT_FALSE(server.name().empty());
  // Set before the source exists, so its connection goes to the private server. Being declared
  // after the server and before the source, it is undone once the source is gone and before the
  // server is killed.
  DisplayOverride use(server.name().c_str());
  ScreenCaptureSource source(AdaptiveFrameRatePolicy::standard(),
                             std::make_unique<platform::X11ScreenCaptureBackend>());
  Recorder recorder;
  recorder.attach(source);
  ASSERT_EQ(source.start(), std::nullopt);
  // Nothing draws, yet every tick is a frame: without damage every grab counts as changed.
  ASSERT_TRUE(runUntil([&] { return recorder.frames >= 5; }, 15s));
  // Without damage no frame can say what changed, so the two counters rise together, and no grab
  // can be called idle.
  EXPECT_EQ(source.framesWithoutDirtyInfo(), source.deliveredFrames());
  EXPECT_EQ(source.idleFrames(), 0);
  source.stop();
}

TEST_F(ScreenCaptureSourceTest, StillScreenLowersTheRateAndAChangeRestoresIt) {
  // With 0.5 and 2.5 seconds as the idle and deep-idle intervals, the middle rate lasts about two
  // seconds, long enough for the polling below to see it.
  ScreenCaptureSource source(AdaptiveFrameRatePolicy{30, 5, 1, 0.5, 2.5},
                             std::make_unique<platform::X11ScreenCaptureBackend>());
  Recorder recorder;
  recorder.attach(source);
  ASSERT_EQ(source.start(), std::nullopt);
  EXPECT_EQ(source.currentFPS(), 30);
  std::vector<int> rates{source.currentFPS()};
  ASSERT_TRUE(runUntil(
      [&] {
        // The condition runs again and again while waiting, and notes a rate only when it differs
        // from the last one, so `rates` holds the steps in order: a jump from 30 straight to 1
        // would show.
        if (source.currentFPS() != rates.back()) rates.push_back(source.currentFPS());
        return source.currentFPS() == 1;
      },
      20s));
  EXPECT_EQ(rates, (std::vector<int>{30, 5, 1}));
  const int frames = recorder.frames;
  Painter().fill(10, 10, 50, 50, 0x00ff00);
  ASSERT_TRUE(runUntil([&] { return recorder.frames > frames; }, 10s));
  ASSERT_TRUE(runUntil([&] { return source.currentFPS() == 30; }, 10s));
  EXPECT_GE(source.watchdogTicks(), 3);
}

TEST_F(ScreenCaptureSourceTest, RestartKeepsCountersAndReturnsToTheActiveRate) {
  ScreenCaptureSource source(AdaptiveFrameRatePolicy{30, 5, 1, 0.5, 2.5},
                             std::make_unique<platform::X11ScreenCaptureBackend>());
  Recorder recorder;
  recorder.attach(source);
  ASSERT_EQ(source.start(), std::nullopt);
  // The rate has to drop first, otherwise finding 30 after the restart would prove nothing.
  ASSERT_TRUE(runUntil([&] { return source.currentFPS() < 30; }, 20s));
  source.stop();
  const int stoppedRate = source.currentFPS();
  source.setTargetFPS(12);  // not running: ignored
  EXPECT_EQ(source.currentFPS(), stoppedRate);
  const std::int64_t delivered = source.deliveredFrames();
  ASSERT_EQ(source.start(), std::nullopt);
  EXPECT_EQ(source.currentFPS(), 30);
  // The count goes on from its old value. The screen is still, so the restart adds its one first
  // frame and no more.
  ASSERT_TRUE(runUntil([&] { return source.deliveredFrames() == delivered + 1; }, 15s));
}

TEST_F(ScreenCaptureSourceTest, DisplayChangesResizeTheCapture) {
  auto backend = std::make_unique<MovableDisplays>();
  // Taken before the move; the source owns the backend from then on, so the pointer is good for as
  // long as the source lives.
  MovableDisplays *displays = backend.get();
  ScreenCaptureSource source(AdaptiveFrameRatePolicy::standard(), std::move(backend));
  Recorder recorder;
  recorder.attach(source);
  ASSERT_EQ(source.start(), std::nullopt);
  ASSERT_TRUE(runUntil([&] { return recorder.frames >= 1; }, 15s));

  displays->change({100, 50, 800, 600});
  // The source handles the signal within change(), so the new size is there without running the
  // loop.
  EXPECT_EQ(recorder.sizes.back(), std::make_tuple(800, 600, 1.0));
  ASSERT_TRUE(runUntil([&] { return recorder.lastFrame->width() == 800; }, 15s));
  EXPECT_EQ(recorder.lastFrame->height(), 600);

  // Same size elsewhere: no callback, but the capture follows the output.
  displays->change({300, 50, 800, 600});
  // Still the two reports from before: 1920x1080 at the start and 800x600 after the first change.
  EXPECT_EQ(recorder.sizes.size(), 2u);
  EXPECT_EQ(source.area(), (platform::CaptureArea{300, 50, 800, 600}));
  // Drawn in screen coordinates at the new area's corner: frame pixel (5, 5) is screen pixel (305,
  // 55), inside the square. From the former corner (100, 50) the same pixel would be (105, 55),
  // outside it.
  Painter().fill(300, 50, 10, 10, 0xffffff);
  ASSERT_TRUE(runUntil([&] { return lumaAt(*recorder.lastFrame, 5, 5) == 255; }, 15s));

  // No display any more: nothing changes.
  displays->area.reset();
  emit displays->displaysChanged();
  EXPECT_TRUE(source.isRunning());
  EXPECT_EQ(recorder.sizes.size(), 2u);
}

TEST_F(ScreenCaptureSourceTest, NoDisplayIsReported) {
  DisplayOverride none(nullptr);
  ScreenCaptureSource source(AdaptiveFrameRatePolicy::standard(),
                             std::make_unique<platform::X11ScreenCaptureBackend>());
  // A failure to start is the return value of start(), so no callbacks are needed here.
  const std::optional<CaptureFailure> failure = source.start();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->errorDescription(), "No display was found to capture.");
  EXPECT_FALSE(source.isRunning());
}

TEST_F(ScreenCaptureSourceTest, DisplayWithoutSharedMemoryIsARefusal) {
  PrivateXvfb server({"-extension", "MIT-SHM"});
  ASSERT_FALSE(server.name().empty());
  DisplayOverride use(server.name().c_str());
  ScreenCaptureSource source(AdaptiveFrameRatePolicy::standard(),
                             std::make_unique<platform::X11ScreenCaptureBackend>());
  // A server without the extension is reported as the same failure as a denied screen recording,
  // and the source does not count as running.
  EXPECT_EQ(source.start(), CaptureFailure::screenRecordingDenied());
  EXPECT_FALSE(source.isRunning());
}

TEST_F(ScreenCaptureSourceTest, LostConnectionStopsTheCapture) {
  PrivateXvfb server;
  ASSERT_FALSE(server.name().empty());
  DisplayOverride use(server.name().c_str());
  ScreenCaptureSource source(AdaptiveFrameRatePolicy::standard(),
                             std::make_unique<platform::X11ScreenCaptureBackend>());
  Recorder recorder;
  recorder.attach(source);
  ASSERT_EQ(source.start(), std::nullopt);
  // The size comes from the -screen argument of PrivateXvfb, which also shows that the source is
  // not connected to the 1920x1080 server.
  EXPECT_EQ(recorder.sizes.front(), std::make_tuple(640, 480, 1.0));
  // A delivered frame proves the grabbing is under way, so the loss hits a running capture and not
  // its start.
  ASSERT_TRUE(runUntil([&] { return recorder.frames >= 1; }, 15s));
  server.kill();
  // start() has long returned, so the loss can only be told through onFailure, which needs the
  // loop to run.
  ASSERT_TRUE(runUntil([&] { return !recorder.failures.empty(); }, 10s));
  EXPECT_EQ(recorder.failures.front(),
            CaptureFailure::other("capture stopped: the connection to the X server was lost"));
  EXPECT_FALSE(source.isRunning());
  // The source has already stopped by itself; a further stop() has to be accepted.
  source.stop();
}

}  // namespace
}  // namespace farhand
