// Per-frame cost of the host's capture path at 1920x1080: the MIT-SHM grab alone, and the grab
// plus scaling and full-range NV12 conversion, beside a plain copy of the same 32-bit pixels
// measured in the same run. Prints each case's ratio to the copy, and grab plus conversion against
// the grab alone, at the end. Without $DISPLAY the grab cases are skipped.
#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <variant>
#include <vector>

#include "../../tools/ToolCommandLine.h"
#include "FarHandCore/Capture/ScreenFrameConverter.h"
#include "Platform/X11/XShmScreenGrabber.h"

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

void CaptureOnly(benchmark::State &state) {
  auto opened = platform::XShmScreenGrabber::open();
  auto *grabber = std::get_if<std::unique_ptr<platform::ScreenGrabber>>(&opened);
  if (grabber == nullptr) {
    state.SkipWithError("no X display with MIT-SHM ($DISPLAY)");
    return;
  }
  const platform::CaptureArea area{0, 0, kWidth, kHeight};
  for (auto _ : state) {
    auto grabbed = (*grabber)->grab(area);
    const auto *image = std::get_if<platform::GrabbedImage>(&grabbed);
    if (image == nullptr) {
      state.SkipWithError("the grab failed");
      return;
    }
    benchmark::DoNotOptimize(image->pixels);
  }
}

void CaptureAndConversion(benchmark::State &state) {
  auto opened = platform::XShmScreenGrabber::open();
  auto *grabber = std::get_if<std::unique_ptr<platform::ScreenGrabber>>(&opened);
  if (grabber == nullptr) {
    state.SkipWithError("no X display with MIT-SHM ($DISPLAY)");
    return;
  }
  const platform::CaptureArea area{0, 0, kWidth, kHeight};
  PixelBuffer frame(kWidth, kHeight);
  ScreenFrameConverter converter;
  for (auto _ : state) {
    auto grabbed = (*grabber)->grab(area);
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
          "Screen capture and conversion to full-range NV12 per 1080p frame against a plain copy (grab cases need $DISPLAY).\n"
          "Takes Google Benchmark's --benchmark_* options (--benchmark_list_tests=true lists the cases).\n"))
    return *done;
  benchmark::Initialize(&argc, argv);
  // What Google Benchmark did not take is ours to refuse.
  if (const auto refused = ToolCommandLine::refuseUnknownOption(argc, argv, "capture_bench", {})) return *refused;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto baseline = reporter.times.find("PlainCopy");
  if (baseline == reporter.times.end() || baseline->second <= 0) return 0;
  std::cout << "\nper 1920x1080 frame, relative to a plain copy of its 32-bit pixels (" << baseline->second
            << " ms):\n";
  for (const auto &[name, time] : reporter.times) {
    if (name != "PlainCopy") std::cout << "  " << name << ": " << time / baseline->second << "x\n";
  }
  const auto grab = reporter.times.find("CaptureOnly");
  const auto both = reporter.times.find("CaptureAndConversion");
  if (grab != reporter.times.end() && both != reporter.times.end() && grab->second > 0) {
    std::cout << "grab plus conversion " << both->second << " ms against the grab alone " << grab->second
              << " ms: " << both->second / grab->second << "x (goal at most 1.5x)\n";
  }
  return 0;
}
