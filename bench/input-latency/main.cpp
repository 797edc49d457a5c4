// Input latency: a pointer move sent by the controller's coordinator until the host's X server has
// moved its pointer, beside the ping round trip on the same peer connection, measured in the same
// run, interleaved sample by sample so both meet the same load.
//
// A host and a controller SessionCoordinator run in one process against the loopback test service
// (real signalling, the access-code exchange, WebRTC on loopback). The host injects through the
// real XTest sink into the X display in $DISPLAY and streams that display (screen capture), as a
// host does; a watcher thread with a connection of its own selects pointer motion on the root
// window and notes when the expected position arrives. The main thread sits in the event loop
// between samples, as in the application, so posted work wakes it at once.
//
// One sample of each: "press" (a button press at a new place, which travels on "ctrl" like the
// ping: -> MotionNotify there; released after), "move" (controller sendPointer -> MotionNotify at
// that pixel on the host's display; the host's "input applied" moment splits it into "until the
// host posted it" and "X server to the pointer"), then "ping" (controller sendPing on the control
// channel -> its pong back on the controller's main thread; steady clock, not the millisecond stamp
// of the payload). Moves go on the unreliable "hi" channel, presses and the ping on "ctrl": all in
// the same SCTP association.
//
//   tests/support/with-xvfb.sh build/bench/input-latency/bench-input-latency [--samples N]
//       [--picture screen|synthetic]
#include <gst/gst.h>
#include <poll.h>
#include <qcoro/qcorotask.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../../tools/ToolCommandLine.h"
#include "../Percentile.h"
#include "FakePasteboard.h"
#include "FakeSystemCursorSource.h"
#include "FarHandCore/Config/WrittenURL.h"
#include "FarHandCore/Identity/IdentityFileStore.h"
#include "FarHandCore/Identity/IdentityStore.h"
#include "FarHandCore/Identity/InMemoryDeviceKeyStore.h"
#include "FarHandCore/Input/ClipboardSecrets.h"
#include "FarHandCore/Input/RecordingEventSink.h"
#include "FarHandCore/Signaling/ConnectionPeerSessionFactory.h"
#include "FarHandCore/Signaling/SessionCoordinator.h"
#include "Platform/PlatformAssembly.h"
#include "Platform/X11/X11DesktopBackend.h"
#include "TestService.h"

// Xlib last: its macros (None, Bool, ...) collide with names in the headers above.
#include <X11/Xlib.h>

namespace {

using tamberlowen::bench::percentile;

// The platform parts not replaced by fakes (the WebRTC peer connections), from the one assembly.
const farhand::platform::PlatformAssembly &platformParts() {
  static const farhand::platform::PlatformAssembly assembly;
  return assembly;
}

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using farhand::SessionCoordinator;
using TolvaneCore::SessionRole;

double millis(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// --- waiting in the event loop ---

QEventLoop *waiting = nullptr;

// Any thread: wakes the main thread's wait so it looks at its condition again.
void wake() {
  QMetaObject::invokeMethod(
      qApp, [] { if (waiting) waiting->quit(); }, Qt::QueuedConnection);
}

// Runs the event loop (blocking in it, as the application does) until `done` or the limit; looks
// at `done` whenever wake() is called and every `recheck`.
bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds limit,
             std::chrono::milliseconds recheck = 10ms) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left <= 0ms) return false;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(std::min(left, recheck));
    waiting = &loop;
    loop.exec();
    waiting = nullptr;
  }
  return true;
}

template <typename T>
QCoro::Task<> storeInto(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out) {
  *out = co_await std::move(task);
}

// --- the host's pointer, seen from a connection of our own ---

class PointerWatcher {
 public:
  struct Arrival {
    int x;
    int y;
    Clock::time_point at;
  };

  PointerWatcher() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr || pipe(stop_) != 0) return;
    const int screen = DefaultScreen(display_);
    width_ = DisplayWidth(display_, screen);
    height_ = DisplayHeight(display_, screen);
    XSelectInput(display_, RootWindow(display_, screen), PointerMotionMask);
    XSync(display_, False);
    thread_ = std::thread([this] { run(); });
  }
  ~PointerWatcher() {
    if (thread_.joinable()) {
      const char byte = 0;
      (void)!write(stop_[1], &byte, 1);  // a full pipe already wakes the thread
      thread_.join();
    }
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  bool ok() const { return thread_.joinable(); }
  int width() const { return width_; }
  int height() const { return height_; }

  // When the pointer reached (x, y), if it has since the last take; forgets what came before.
  std::optional<Clock::time_point> take(int x, int y) {
    std::lock_guard lock(mutex_);
    for (auto it = arrivals_.begin(); it != arrivals_.end(); ++it) {
      if (it->x == x && it->y == y) {
        const auto at = it->at;
        arrivals_.erase(arrivals_.begin(), std::next(it));
        return at;
      }
    }
    return std::nullopt;
  }

 private:
  void run() {
    pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {stop_[0], POLLIN, 0}};
    while (true) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != MotionNotify) continue;
        const auto now = Clock::now();
        {
          std::lock_guard lock(mutex_);
          arrivals_.push_back({event.xmotion.x_root, event.xmotion.y_root, now});
        }
        wake();
      }
      if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents != 0) return;
    }
  }

  Display *display_;
  int width_ = 0;
  int height_ = 0;
  int stop_[2] = {-1, -1};
  std::mutex mutex_;
  std::deque<Arrival> arrivals_;
  std::thread thread_;
};

// --- the two coordinators ---

struct Installation {
  QTemporaryDir folder;
  InMemoryDeviceKeyStore deviceKeys;
  std::unique_ptr<IdentityStore> identity =
      std::make_unique<IdentityStore>(IdentityFileStore(folder.path().toStdString()), deviceKeys, std::nullopt, true);
};

struct Side {
  Side(SessionRole role, const FHConfig &config, farhand::CaptureSourceKind picture) {
    farhand::CoordinatorSeams seams;
    seams.pasteboard = &pasteboard;
    seams.clipboardSecrets = &clipboardSecrets;
    seams.peerSessions = std::make_unique<farhand::ConnectionPeerSessionFactory>(
        platformParts().peerConnections(),
        farhand::PeerSessionOptions{.pinLoopbackForTests = true});
    if (role == SessionRole::Controller) {
      seams.eventSink = std::make_unique<farhand::RecordingEventSink>();
      seams.displayTarget = farhand::InputDisplayTarget{{0, 0, 1920, 1080}};
      seams.cursorSource = std::make_unique<farhand::platform::FakeSystemCursorSource>();
    } else {
      // The host's are the real ones of the X display: the XTest sink, the display's bounds and
      // its cursor.
      farhand::platform::X11DesktopBackend().fillSeams(seams);
    }
    coordinator = std::make_unique<SessionCoordinator>(*installation.identity, role, config, picture, std::move(seams));
  }
  ~Side() {
    coordinator->setOnEvent(nullptr);
    coordinator->stop();
  }
  Installation installation;
  farhand::platform::FakePasteboard pasteboard;
  farhand::ClipboardSecrets clipboardSecrets;
  std::unique_ptr<SessionCoordinator> coordinator;
};

struct Options {
  int samples = 300;
  farhand::CaptureSourceKind picture = farhand::CaptureSourceKind::screen;
};

std::optional<Options> parse(int argc, char **argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--samples" && i + 1 < argc) {
      options.samples = std::max(1, std::atoi(argv[++i]));
    } else if (argument == "--picture" && i + 1 < argc) {
      const auto kind = farhand::captureSourceKindFromRawValue(argv[++i]);
      if (!kind) return std::nullopt;
      options.picture = *kind;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

// What the controller and the host report while the samples are taken (main thread).
struct Observed {
  bool channelsOpen = false;
  std::optional<Clock::time_point> pong;
  std::optional<Clock::time_point> applied;
  std::string appliedType;
};

// Follows the controller's channels and pongs and the host's first applied input into `observed`.
void observe(Side &host, Side &controller, Observed &observed) {
  controller.coordinator->setOnEvent([&observed](const farhand::CoordinatorEvent &event) {
    namespace ev = farhand::coordinator_event;
    if (const auto *channel = std::get_if<ev::DataChannel>(&event)) observed.channelsOpen = channel->allOpen;
    if (std::holds_alternative<ev::RoundTrip>(event)) {
      observed.pong = Clock::now();
      if (waiting) waiting->quit();
    }
  });
  host.coordinator->setOnEvent([&observed](const farhand::CoordinatorEvent &event) {
    const auto *input = std::get_if<farhand::coordinator_event::InputApplied>(&event);
    if (input && !observed.applied) {
      observed.applied = Clock::now();
      observed.appliedType = input->type;
      if (waiting) waiting->quit();
    }
  });
}

// Starts both sides and connects the controller to the host; false, said on standard error, when
// they do not sign in or the session's data channels do not open in time.
bool connectSides(Side &host, Side &controller, const Observed &observed) {
  host.coordinator->start();
  controller.coordinator->start();
  if (!waitFor(
          [&] {
            return host.coordinator->signalingState().isAuthenticated() &&
                   controller.coordinator->signalingState().isAuthenticated();
          },
          30s)) {
    std::fprintf(stderr, "bench-input-latency: the installations did not sign in\n");
    return false;
  }
  auto refused = std::make_shared<std::optional<farhand::OptionalError<farhand::ConnectRefusal>>>();
  storeInto(controller.coordinator->connect(host.installation.identity->deviceID(),
                                            host.installation.identity->accessCode()),
            refused);
  if (!waitFor([&] { return observed.channelsOpen; }, 30s)) {
    std::fprintf(stderr, "bench-input-latency: the session's data channels did not open\n");
    return false;
  }
  return true;
}

// One sample at a time from the controller.
class Sampler {
 public:
  Sampler(Side &controller, PointerWatcher &watcher, Observed &observed)
      : controller_(controller), watcher_(watcher), observed_(observed) {}

  // A move (kind move, "hi" channel) or a press (kind down, "ctrl" channel, released after) to a
  // pixel centre the previous one did not use, across the whole display: the time until the host's
  // pointer moved and until the host posted it; none when it was lost.
  std::optional<std::pair<double, double>> movePointer(int index, farhand::PointerEventKind kind) {
    const int width = watcher_.width(), height = watcher_.height();
    const int x = (97 * index + 13) % width, y = (61 * index + 7) % height;
    farhand::RemotePointerEvent move;
    move.kind = kind;
    move.sample.normalized = QPointF((x + 0.5) / width, (y + 0.5) / height);
    move.sample.insideVideo = true;
    observed_.applied.reset();
    const auto sent = Clock::now();
    controller_.coordinator->sendPointer(move);
    std::optional<Clock::time_point> arrived;
    if (!waitFor([&] { return (arrived = watcher_.take(x, y)).has_value(); }, 2s, 100ms)) return std::nullopt;
    const auto result =
        std::pair{millis(sent, *arrived), observed_.applied ? millis(sent, *observed_.applied) : std::nan("")};
    if (kind == farhand::PointerEventKind::down) {
      move.kind = farhand::PointerEventKind::up;
      observed_.applied.reset();
      controller_.coordinator->sendPointer(move);
      if (!waitFor([&] { return observed_.applied && observed_.appliedType == "mouse_up"; }, 2s, 100ms))
        return std::nullopt;
    }
    return result;
  }

  // One ping's round trip; none when it was lost.
  std::optional<double> pingOnce() {
    observed_.pong.reset();
    const auto sent = Clock::now();
    if (controller_.coordinator->sendPing()) return std::nullopt;
    if (!waitFor([&] { return observed_.pong.has_value(); }, 2s, 100ms)) return std::nullopt;
    return millis(sent, *observed_.pong);
  }

 private:
  Side &controller_;
  PointerWatcher &watcher_;
  Observed &observed_;
};

struct Samples {
  std::vector<double> moves, toInjector, xServer, presses, pings;
  int lostMoves = 0, lostPresses = 0, lostPings = 0;
};

// A warm-up (the first messages set up paths in the library and the X server), then `count`
// rounds of a press, a move and a ping.
Samples collect(Sampler &sampler, int count) {
  const auto pause = [] { waitFor([] { return false; }, 10ms); };
  for (int i = 0; i < 20; ++i) {
    // Warming up: these samples are not counted.
    (void)sampler.movePointer(100000 + i, farhand::PointerEventKind::move);
    (void)sampler.movePointer(200000 + i, farhand::PointerEventKind::down);
    (void)sampler.pingOnce();
  }
  Samples samples;
  for (int i = 0; i < count; ++i) {
    if (const auto press = sampler.movePointer(300000 + i, farhand::PointerEventKind::down)) {
      samples.presses.push_back(press->first);
    } else {
      ++samples.lostPresses;
    }
    pause();
    if (const auto move = sampler.movePointer(i, farhand::PointerEventKind::move)) {
      samples.moves.push_back(move->first);
      if (!std::isnan(move->second)) {
        samples.toInjector.push_back(move->second);
        samples.xServer.push_back(move->first - move->second);
      }
    } else {
      ++samples.lostMoves;
    }
    pause();
    if (const auto roundTrip = sampler.pingOnce()) {
      samples.pings.push_back(*roundTrip);
    } else {
      ++samples.lostPings;
    }
    pause();
  }
  return samples;
}

// The table of percentiles and the ratio against the round trip; 1 when nothing was measured.
int report(const Samples &samples, int width, int height, const Options &options) {
  if (samples.moves.empty() || samples.pings.empty()) {
    std::fprintf(stderr, "bench-input-latency: no samples (%d moves and %d pings lost)\n", samples.lostMoves,
                 samples.lostPings);
    return 1;
  }
  const auto row = [](const char *name, const std::vector<double> &values) {
    std::printf("  %-44s %8.3f %8.3f %8.3f\n", name, percentile(values, 0.5), percentile(values, 0.95),
                percentile(values, 1.0));
  };
  std::printf(
      "input latency on loopback, host display %dx%d, picture %s: %zu moves (%d lost), %zu presses (%d lost), %zu pings "
      "(%d lost)\n",
      width, height, std::string(farhand::rawValue(options.picture)).c_str(), samples.moves.size(), samples.lostMoves,
      samples.presses.size(), samples.lostPresses, samples.pings.size(), samples.lostPings);
  std::printf("  %-44s %8s %8s %8s\n", "ms", "p50", "p95", "max");
  row("move: controller -> host pointer moved", samples.moves);
  row("  of which until the host posted it to X", samples.toInjector);
  row("  of which X server until the pointer event", samples.xServer);
  row("press: controller -> host pointer moved (ctrl)", samples.presses);
  row("ping round trip (ctrl channel)", samples.pings);
  const double ratio = percentile(samples.moves, 0.5) / percentile(samples.pings, 0.5);
  std::printf("one way / round trip at p50: %.2f (goal at most 0.60)%s\n", ratio, ratio <= 0.6 ? "" : " - missed");
  return 0;
}

int run(const Options &options) {
  PointerWatcher watcher;
  if (!watcher.ok()) {
    std::fprintf(stderr, "bench-input-latency: no X display ($DISPLAY); run it under tests/support/with-xvfb.sh\n");
    return 2;
  }
  farhand::testservice::TestService service;
  if (!service.listen()) {
    std::fprintf(stderr, "bench-input-latency: the test service could not listen\n");
    return 1;
  }
  const FHConfig config(*WrittenURL::parse(QStringLiteral("http://127.0.0.1:%1").arg(service.port())),
                        QStringLiteral("bench"));
  Side host(SessionRole::Host, config, options.picture);
  Side controller(SessionRole::Controller, config, options.picture);
  host.coordinator->setConsentRequired(false);
  Observed observed;
  observe(host, controller, observed);
  if (!connectSides(host, controller, observed)) return 1;

  Sampler sampler(controller, watcher, observed);
  const Samples samples = collect(sampler, options.samples);
  controller.coordinator->disconnect("user_ended");
  waitFor([&] { return host.coordinator->phase().kind() == TolvaneCore::SessionPhase::Kind::Closed; }, 5s);
  return report(samples, watcher.width(), watcher.height(), options);
}

}  // namespace

int main(int argc, char **argv) {
  constexpr std::string_view usage = "usage: bench-input-latency [--samples N] [--picture screen|synthetic]\n";
  if (const auto done = ToolCommandLine::answerHelp(argc, argv, usage)) return *done;
  if (const auto refused = ToolCommandLine::refuseUnknownOption(argc, argv, "bench-input-latency",
                                                                {{"--samples", true}, {"--picture", true}}))
    return *refused;
  const auto options = parse(argc, argv);
  if (!options) {
    std::fprintf(stderr, "%s", usage.data());
    return 2;
  }
  QCoreApplication app(argc, argv);
  gst_init(&argc, &argv);
  return run(*options);
}
