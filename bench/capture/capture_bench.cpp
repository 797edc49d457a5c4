// Per-frame cost of the host's capture path: conversion to full-range NV12 of a 1920x1080 picture
// (and of a 3840x2160 one scaled to 1920x1080 on the way) beside a plain copy of the same 32-bit
// pixels, and on the main output of $DISPLAY (the area the application captures; under Xvfb the
// whole screen), scaled as the "auto" mode caps it (width at most 1920): the MIT-SHM grab alone,
// and the grab and then the conversion, as the application captures. Prints each case's ratio to
// the copy, and the grab with the conversion against the grab alone, at the end. Without $DISPLAY
// the grab cases are skipped.
#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "../../tools/ToolCommandLine.h"
#include "FarHandCore/Capture/ScreenFrameConverter.h"
#include "FarHandCore/Transport/QualityProfile.h"
#include "Platform/X11/X11ScreenCaptureBackend.h"
#include "Platform/X11/XShmScreenGrabber.h"

// Xlib last: its macros (None, Bool, ...) collide with names in the headers above.
#include <X11/Xlib.h>

using namespace farhand;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

std::vector<std::uint8_t> screenPixels(int width, int height) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 11));
  return pixels;
}

void PlainCopy(benchmark::State &state) {
  const std::vector<std::uint8_t> source = screenPixels(kWidth, kHeight);
  std::vector<std::uint8_t> target(source.size());
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
}

void Conversion(benchmark::State &state) {
  const std::vector<std::uint8_t> source = screenPixels(kWidth, kHeight);
  PixelBuffer frame(kWidth, kHeight);
  ScreenFrameConverter converter;
  for (auto _ : state) {
    converter.convert(source.data(), kWidth * 4, kWidth, kHeight, frame);
    benchmark::DoNotOptimize(frame.lumaData());
  }
}

// A 4K screen captured in the "auto" mode: scaled down to 1920x1080 on the way.
void ConversionFrom4K(benchmark::State &state) {
  const std::vector<std::uint8_t> source = screenPixels(2 * kWidth, 2 * kHeight);
  PixelBuffer frame(kWidth, kHeight);
  ScreenFrameConverter converter;
  for (auto _ : state) {
    converter.convert(source.data(), 2 * kWidth * 4, 2 * kWidth, 2 * kHeight, frame);
    benchmark::DoNotOptimize(frame.lumaData());
  }
}

// The grabber and sizes of the grab cases: the main output of $DISPLAY, and the frame the "auto"
// mode makes of it.
struct ScreenUnderTest {
  std::unique_ptr<platform::ScreenGrabber> grabber;
  platform::CaptureArea area;
  QualityProfile::Size target;
};

std::optional<ScreenUnderTest> openScreen(benchmark::State &state) {
  Display *display = XOpenDisplay(nullptr);
  auto opened = platform::XShmScreenGrabber::open();
  auto *grabber = std::get_if<std::unique_ptr<platform::ScreenGrabber>>(&opened);
  if (display == nullptr || grabber == nullptr) {
    if (display != nullptr) XCloseDisplay(display);
    state.SkipWithError("no X display with MIT-SHM ($DISPLAY)");
    return std::nullopt;
  }
  const platform::CaptureArea area = platform::X11ScreenCaptureBackend::mainAreaOf(display);
  XCloseDisplay(display);
  state.SetLabel(std::to_string(area.width) + "x" + std::to_string(area.height));
  return ScreenUnderTest{std::move(*grabber), area,
                         QualityProfile::cappedSize(area.width, area.height, QualityWireMode::automatic)};
}

void CaptureOnly(benchmark::State &state) {
  auto screen = openScreen(state);
  if (!screen) return;
  for (auto _ : state) {
    auto grabbed = screen->grabber->grab(screen->area);
    const auto *image = std::get_if<platform::GrabbedImage>(&grabbed);
    if (image == nullptr) {
      state.SkipWithError("the grab failed");
      return;
    }
    benchmark::DoNotOptimize(image->pixels);
  }
}

void CaptureAndConversion(benchmark::State &state) {
  auto screen = openScreen(state);
  if (!screen) return;
  PixelBuffer frame(screen->target.width, screen->target.height);
  ScreenFrameConverter converter;
  for (auto _ : state) {
    auto grabbed = screen->grabber->grab(screen->area);
    const auto *image = std::get_if<platform::GrabbedImage>(&grabbed);
    if (image == nullptr) {
      state.SkipWithError("the grab failed");
      return;
    }
    converter.convert(image->pixels, image->stride, image->width, image->height, frame);
    benchmark::DoNotOptimize(frame.lumaData());
  }
}

BENCHMARK(PlainCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(Conversion)->Unit(benchmark::kMillisecond);
BENCHMARK(ConversionFrom4K)->Unit(benchmark::kMillisecond);
BENCHMARK(CaptureOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(CaptureAndConversion)->Unit(benchmark::kMillisecond);

// Keeps each case's time per iteration next to the usual console output.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
      if (!run.error_occurred && run.iterations > 0) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char **argv) {
  if (const auto done = ToolCommandLine::answerHelp(
          argc, argv,
          "usage: capture_bench [--benchmark_filter=REGEX] [--benchmark_OPTION=VALUE]...\n"
          "Screen capture and conversion to full-range NV12 per frame against a plain copy (grab cases: the main\n"
          "output of $DISPLAY, scaled as the auto mode caps it).\n"
          "Takes Google Benchmark's --benchmark_* options (--benchmark_list_tests=true lists the cases).\n"))
    return *done;
  benchmark::Initialize(&argc, argv);
  // What Google Benchmark did not take is ours to refuse.
  if (const auto refused = ToolCommandLine::refuseUnknownOption(argc, argv, "capture_bench", {})) return *refused;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto baseline = reporter.times.find("PlainCopy");
  if (baseline == reporter.times.end() || baseline->second <= 0) return 0;
  std::cout << "\nper frame, relative to a plain copy of 1920x1080 32-bit pixels (" << baseline->second << " ms):\n";
  for (const auto &[name, time] : reporter.times) {
    if (name != "PlainCopy") std::cout << "  " << name << ": " << time / baseline->second << "x\n";
  }
  const auto grab = reporter.times.find("CaptureOnly");
  if (grab == reporter.times.end() || grab->second <= 0) return 0;
  const auto both = reporter.times.find("CaptureAndConversion");
  if (both != reporter.times.end()) {
    std::cout << "grab plus conversion of the main output " << both->second << " ms against the grab alone "
              << grab->second << " ms: " << both->second / grab->second << "x (goal at most 1.5x)\n";
  }
  return 0;
}
