// controller-glass-probe: the glass-to-glass time through the controller's own window. On the
// host's display it maps one window over the whole screen (override-redirect, so it is the only
// thing the host's display shows) and changes its colour; it reads the controller's display inside
// the remote picture until the change shows there.
//
//   controller-glass-probe HOST-DISPLAY CONTROLLER-DISPLAY X Y W H [OPTION...]
//     X Y W H            the remote picture's area on the controller's display (the host's screen is
//                        fitted into it, aspect kept, centred)
//     --still S:N        N changes, each after S seconds of still screen (repeatable; default 0.1:20)
//     --jitter-ms MS     the largest extra wait before a change, drawn uniformly from 0 to MS; by
//                        default one capture period at the rate the host runs after S seconds of
//                        still screen (30, 5 or 1 per second after 0, 2 or 10 s)
//     --strips K:N       N more changes, each drawn in K horizontal strips, one X request each, 2 ms
//                        apart, after 0.5 s of still screen; timed until every strip shows
//     --frames FILE      the controller's standard output with its frame-time lines
//                        (TOLVANE_DEV_FRAME_TIMES=1): each change is split by the frame that
//                        carried it
//     --animate S        instead of the above: change the colour at 30 per second for S seconds
//
// Output: one line per change ("sample still=S ms=T [split ...]"), then per still time "still S s:
// p50 .. p95 .. max .. n ..", the split of the window path, and for strips "strips K: whole change
// p50 .. p95 .. max .., first strip p50 .., torn frames N". Times run from the X server's
// acknowledgement of the change (XSync) to the first read that shows it, on the steady clock
// (CLOCK_MONOTONIC, the clock of the frame-time lines); a read costs a few tens of microseconds.
// Both displays must be 24-bit TrueColor (Xvfb).
#include "../../tools/ToolCommandLine.h"
#include "../Percentile.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using tamberlowen::bench::percentile;

using Clock = std::chrono::steady_clock;

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

bool near(unsigned long pixel, unsigned long want) {
  for (int shift : {0, 8, 16}) {
    const int a = static_cast<int>((pixel >> shift) & 0xff), b = static_cast<int>((want >> shift) & 0xff);
    if (std::abs(a - b) > 48) return false;
  }
  return true;
}

// One line the controller printed for a painted picture.
struct FrameTimes {
  std::int64_t decoded = 0, converted = 0, main = 0, painted = 0;
};

// Reads the frame-time lines the controller appended since the last call.
class FrameLog {
 public:
  explicit FrameLog(const char *path) : path_(path ? path : "") {}
  bool enabled() const { return !path_.empty(); }
  // The first picture decoded at or after `since`, once its line is there.
  std::optional<FrameTimes> firstDecodedAfter(std::int64_t since) {
    read();
    for (const FrameTimes &frame : frames_)
      if (frame.decoded >= since) return frame;
    return std::nullopt;
  }

 private:
  void read() {
    if (path_.empty()) return;
    std::ifstream in(path_);
    in.seekg(offset_);
    std::string line;
    while (std::getline(in, line)) {
      if (in.eof()) break;  // a line still being written
      offset_ = in.tellg();
      FrameTimes frame;
      unsigned long long serial = 0;
      long long d = 0, c = 0, m = 0, p = 0;
      if (std::sscanf(line.c_str(), "remote frame painted: serial=%llu decoded=%lld converted=%lld main=%lld painted=%lld",
                      &serial, &d, &c, &m, &p) == 5) {
        frame = {d, c, m, p};
        frames_.push_back(frame);
      }
    }
  }
  std::string path_;
  std::streamoff offset_ = 0;
  std::vector<FrameTimes> frames_;
};

struct Split {
  std::vector<double> toDecoded, toConverted, toMain, toPainted, toSeen;
};

void printSplit(const char *title, const Split &split) {
  if (split.toDecoded.empty()) return;
  const auto p = [](const std::vector<double> &v) { return percentile(v, 0.5); };
  const auto q = [](const std::vector<double> &v) { return percentile(v, 0.95); };
  std::printf("%s split (p50/p95 ms, n %zu): change -> decoded %.1f/%.1f | decoded -> converted %.2f/%.2f | "
              "converted -> main thread %.2f/%.2f | main thread -> painted %.2f/%.2f | painted -> seen %.2f/%.2f\n",
              title, split.toDecoded.size(), p(split.toDecoded), q(split.toDecoded), p(split.toConverted),
              q(split.toConverted), p(split.toMain), q(split.toMain), p(split.toPainted), q(split.toPainted),
              p(split.toSeen), q(split.toSeen));
  std::vector<double> window;
  for (std::size_t i = 0; i < split.toConverted.size(); ++i)
    window.push_back(split.toConverted[i] + split.toMain[i] + split.toPainted[i] + split.toSeen[i]);
  std::printf("%s window path decoded -> seen p50 %.2f p95 %.2f max %.2f ms\n", title, percentile(window, 0.5),
              percentile(window, 0.95), window.empty() ? 0 : *std::max_element(window.begin(), window.end()));
}

class Probe {
 public:
  Probe(Display *host, Display *controller, int x, int y, int w, int h)
      : host_(host), controller_(controller), screen_(DefaultScreen(host)) {
    hostWidth_ = DisplayWidth(host, screen_);
    hostHeight_ = DisplayHeight(host, screen_);
    // Where the host's screen lies in the picture area: aspect-fit, centred.
    const double scale = std::min(static_cast<double>(w) / hostWidth_, static_cast<double>(h) / hostHeight_);
    fitX_ = x + (w - hostWidth_ * scale) / 2;
    fitY_ = y + (h - hostHeight_ * scale) / 2;
    fitScale_ = scale;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = colours_[0];
    window_ = XCreateWindow(host, DefaultRootWindow(host), 0, 0, static_cast<unsigned>(hostWidth_),
                            static_cast<unsigned>(hostHeight_), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWBackPixel, &attributes);
    gc_ = XCreateGC(host, window_, 0, nullptr);
    XMapRaised(host, window_);
    XSync(host, False);
  }

  // The controller's pixels at the middle column of the host's screen, at the middle of each of
  // `strips` strips, in one read (so a paint cannot fall between two of them).
  std::vector<unsigned long> controllerColumn(int strips) {
    std::vector<unsigned long> pixels;
    const int cx = static_cast<int>(fitX_ + (hostWidth_ / 2 + 0.5) * fitScale_);
    const int top = static_cast<int>(fitY_);
    const int height = std::max(1, static_cast<int>(hostHeight_ * fitScale_));
    XImage *image = XGetImage(controller_, DefaultRootWindow(controller_), cx, top, 1, static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image) return pixels;
    for (int i = 0; i < strips; ++i) {
      const int middle = hostHeight_ * (2 * i + 1) / (2 * strips);
      const int y = std::clamp(static_cast<int>((middle + 0.5) * fitScale_), 0, height - 1);
      pixels.push_back(XGetPixel(image, 0, y));
    }
    XDestroyImage(image);
    return pixels;
  }

  // Draws the next colour in `strips` requests (2 ms apart); the moment the first was acknowledged.
  std::int64_t change(int strips) {
    colour_ = 1 - colour_;
    XSetForeground(host_, gc_, colours_[colour_]);
    std::int64_t first = 0;
    for (int i = 0; i < strips; ++i) {
      const int top = hostHeight_ * i / strips, bottom = hostHeight_ * (i + 1) / strips;
      XFillRectangle(host_, window_, gc_, 0, top, static_cast<unsigned>(hostWidth_),
                     static_cast<unsigned>(bottom - top));
      XSync(host_, False);
      if (i == 0) first = nowNs();
      if (i + 1 < strips) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return first;
  }

  // Waits until every strip shows the current colour; the moments the first and the last strip
  // showed it (none after 3 s).
  std::optional<std::pair<std::int64_t, std::int64_t>> awaitShown(int strips, bool &torn) {
    const unsigned long want = colours_[colour_];
    const auto end = Clock::now() + std::chrono::seconds(3);
    std::int64_t firstSeen = 0;
    torn = false;
    while (Clock::now() < end) {
      int shown = 0;
      for (unsigned long pixel : controllerColumn(strips))
        if (near(pixel, want)) ++shown;
      const std::int64_t now = nowNs();
      if (shown > 0 && firstSeen == 0) firstSeen = now;
      if (shown > 0 && shown < strips) torn = true;
      if (shown == strips) return std::make_pair(firstSeen, now);
      std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
    return std::nullopt;
  }

 private:
  Display *host_;
  Display *controller_;
  int screen_;
  int hostWidth_ = 0, hostHeight_ = 0;
  double fitX_ = 0, fitY_ = 0, fitScale_ = 1;
  Window window_ = 0;
  GC gc_ = nullptr;
  const unsigned long colours_[2] = {0xdc2828, 0x283cdc};
  int colour_ = 0;
};

double defaultJitterMs(double still) { return still >= 10 ? 1000 : still >= 2 ? 200 : 1000.0 / 30; }

struct StillCase {
  double seconds;
  int samples;
};

struct ProbeOptions {
  std::vector<StillCase> stills;
  std::optional<double> jitterMs;
  int strips = 0;
  int stripSamples = 0;
  const char *frames = nullptr;
  double animate = 0;
};

// The options after the six places; none for a usage error (an unknown option is named).
std::optional<ProbeOptions> parseOptions(int argc, char **argv) {
  ProbeOptions options;
  for (int i = 7; i < argc; ++i) {
    const std::string option = argv[i];
    const char *value = i + 1 < argc ? argv[i + 1] : "";
    if (option == "--still") {
      double s = 0;
      int n = 0;
      if (std::sscanf(value, "%lf:%d", &s, &n) != 2 || s < 0 || n < 1) return std::nullopt;
      options.stills.push_back({s, n});
    } else if (option == "--jitter-ms") {
      options.jitterMs = std::atof(value);
    } else if (option == "--strips") {
      if (std::sscanf(value, "%d:%d", &options.strips, &options.stripSamples) != 2 || options.strips < 1 ||
          options.stripSamples < 1)
        return std::nullopt;
    } else if (option == "--frames") {
      options.frames = value;
    } else if (option == "--animate") {
      options.animate = std::atof(value);
    } else {
      std::fprintf(stderr, "controller-glass-probe: unknown option %s\n", option.c_str());
      return std::nullopt;
    }
    ++i;
  }
  if (options.stills.empty() && options.strips == 0) options.stills.push_back({0.1, 20});
  return options;
}

// Changes the host's window 30 times a second for `seconds`.
void animate(Probe &probe, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  auto next = Clock::now();
  while (Clock::now() < end) {
    probe.change(1);
    next += std::chrono::microseconds(1'000'000 / 30);
    std::this_thread::sleep_until(next);
  }
  std::printf("animated %.1f s at 30 changes per second\n", seconds);
}

// Where the time of one sample went, from the controller's frame-time line of the first frame
// decoded after the change (printed and kept in `split`), when the log has it.
void splitSample(FrameLog &log, Split &split, std::int64_t changed, std::int64_t seen) {
  // The frame-time line follows the paint by a write; give it a moment.
  std::optional<FrameTimes> frame;
  for (int tries = 0; tries < 100 && !(frame = log.firstDecodedAfter(changed)); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (!frame || frame->painted > seen) return;
  const auto d = [](std::int64_t a, std::int64_t b) { return static_cast<double>(b - a) / 1e6; };
  split.toDecoded.push_back(d(changed, frame->decoded));
  split.toConverted.push_back(d(frame->decoded, frame->converted));
  split.toMain.push_back(d(frame->converted, frame->main));
  split.toPainted.push_back(d(frame->main, frame->painted));
  split.toSeen.push_back(d(frame->painted, seen));
  std::printf(" decoded=%.1f converted=%.2f main=%.2f painted=%.2f seen=%.2f", split.toDecoded.back(),
              split.toConverted.back(), split.toMain.back(), split.toPainted.back(), split.toSeen.back());
}

// The samples of one still time, each change after the still time and a random extra of up to
// the jitter; the number of samples that timed out.
int measureStill(Probe &probe, FrameLog &log, std::mt19937 &random, const StillCase &still,
                 std::optional<double> jitterMs) {
  const double jitter = jitterMs.value_or(defaultJitterMs(still.seconds));
  std::uniform_real_distribution<double> extra(0, jitter / 1000.0);
  std::vector<double> samples;
  Split split;
  int failures = 0;
  bool torn = false;
  std::int64_t lastChange = nowNs();
  for (int n = 0; n < still.samples; ++n) {
    const auto at = std::chrono::nanoseconds(lastChange) + std::chrono::duration<double>(still.seconds + extra(random));
    std::this_thread::sleep_until(Clock::time_point(std::chrono::duration_cast<Clock::duration>(at)));
    const std::int64_t changed = probe.change(1);
    lastChange = changed;
    const auto seen = probe.awaitShown(1, torn);
    if (!seen) {
      std::printf("sample still=%.1f timeout\n", still.seconds);
      ++failures;
      continue;
    }
    const double ms = static_cast<double>(seen->second - changed) / 1e6;
    samples.push_back(ms);
    std::printf("sample still=%.1f ms=%.1f", still.seconds, ms);
    if (log.enabled()) splitSample(log, split, changed, seen->second);
    std::printf("\n");
    std::fflush(stdout);
  }
  if (samples.empty()) return failures;
  std::printf("still %.1f s (jitter 0-%.0f ms): p50 %.1f p95 %.1f max %.1f n %zu\n", still.seconds, jitter,
              percentile(samples, 0.5), percentile(samples, 0.95), *std::max_element(samples.begin(), samples.end()),
              samples.size());
  char title[64];
  std::snprintf(title, sizeof title, "still %.1f s", still.seconds);
  printSplit(title, split);
  std::fflush(stdout);
  return failures;
}

// Changes drawn in `strips` strips, half a second and a random part of a frame apart: how long
// until the whole change and its first strip showed, and how often it showed part-drawn; the
// number of samples that timed out.
int measureStrips(Probe &probe, std::mt19937 &random, int strips, int stripSamples) {
  std::vector<double> whole, first;
  int tornCount = 0;
  int failures = 0;
  bool torn = false;
  for (int n = 0; n < stripSamples; ++n) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500) +
                                std::chrono::microseconds(std::uniform_int_distribution<int>(0, 33'333)(random)));
    const std::int64_t changed = probe.change(strips);
    const auto seen = probe.awaitShown(strips, torn);
    if (!seen) {
      std::printf("sample strips=%d timeout\n", strips);
      ++failures;
      continue;
    }
    whole.push_back(static_cast<double>(seen->second - changed) / 1e6);
    first.push_back(static_cast<double>(seen->first - changed) / 1e6);
    if (torn) ++tornCount;
    std::printf("sample strips=%d ms=%.1f first=%.1f%s\n", strips, whole.back(), first.back(), torn ? " torn" : "");
  }
  if (!whole.empty()) {
    std::printf(
        "strips %d (drawn over %d ms): whole change p50 %.1f p95 %.1f max %.1f, first strip p50 %.1f, "
        "shown part-drawn in %d of %zu\n",
        strips, 2 * (strips - 1), percentile(whole, 0.5), percentile(whole, 0.95),
        *std::max_element(whole.begin(), whole.end()), percentile(first, 0.5), tornCount, whole.size());
  }
  return failures;
}

}  // namespace

int main(int argc, char **argv) {
  constexpr std::string_view usage =
      "usage: controller-glass-probe HOST-DISPLAY CONTROLLER-DISPLAY X Y W H [--still S:N]... "
      "[--jitter-ms MS] [--strips K:N] [--frames FILE] [--animate S]\n";
  if (const auto done = ToolCommandLine::answerHelp(argc, argv, usage)) return *done;
  if (const auto refused = ToolCommandLine::refuseUnknownOption(
          argc, argv, "controller-glass-probe",
          {{"--still", true}, {"--jitter-ms", true}, {"--strips", true}, {"--frames", true}, {"--animate", true}}))
    return *refused;
  if (argc < 7) {
    std::fprintf(stderr,
                 "usage: controller-glass-probe HOST-DISPLAY CONTROLLER-DISPLAY X Y W H [--still S:N]... "
                 "[--jitter-ms MS] [--strips K:N] [--frames FILE] [--animate S]\n");
    return 2;
  }
  Display *host = XOpenDisplay(argv[1]);
  Display *controller = XOpenDisplay(argv[2]);
  if (!host || !controller) {
    std::fprintf(stderr, "controller-glass-probe: cannot open the displays\n");
    return 1;
  }
  const auto options = parseOptions(argc, argv);
  if (!options) return 2;
  Probe probe(host, controller, std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));
  if (options->animate > 0) {
    animate(probe, options->animate);
    return 0;
  }

  FrameLog log(options->frames);
  std::mt19937 random(std::random_device{}());
  bool torn = false;
  // Two changes first: the stream settles and the host's window is covered everywhere.
  for (int i = 0; i < 2; ++i) {
    probe.change(1);
    (void)probe.awaitShown(1, torn);  // settling only: these two are not measured
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  int failures = 0;
  for (const StillCase &still : options->stills)
    failures += measureStill(probe, log, random, still, options->jitterMs);
  if (options->strips > 0) failures += measureStrips(probe, random, options->strips, options->stripSamples);
  return failures > 0 ? 1 : 0;
}
