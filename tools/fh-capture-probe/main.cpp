// fh-capture-probe --seconds N [--mode auto|sharp|smooth] [--synthetic]
//
// Starts the screen capture of $DISPLAY (or the test picture) with the session's frame-rate
// policy and prints "started WxH", every size and frame-rate change, and at the end the counts of
// changed and unchanged frames. A failure to start prints the failure's sentence and exits with 1;
// a failure while running does the same; 2 for a usage error.
#include <QCoreApplication>
#include <QTimer>
#include <charconv>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "../ToolCommandLine.h"
#include "FarHandCore/Capture/ScreenCaptureSource.h"
#include "FarHandCore/Capture/SyntheticFrameSource.h"
#include "Platform/X11/X11ScreenCaptureBackend.h"

using namespace farhand;

namespace {

constexpr const char *usageText = "usage: fh-capture-probe --seconds N [--mode auto|sharp|smooth] [--synthetic]\n";

int usage() {
  std::cerr << usageText;
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  if (const auto done = ToolCommandLine::answerHelp(argc, argv, usageText)) return *done;
  if (const auto refused = ToolCommandLine::refuseUnknownOption(
          argc, argv, "fh-capture-probe", {{"--seconds", true}, {"--mode", true}, {"--synthetic"}}))
    return *refused;
  int seconds = -1;
  std::optional<QualityWireMode> mode;
  bool synthetic = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--seconds" && i + 1 < argc) {
      const std::string_view value = argv[++i];
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
      if (error != std::errc() || end != value.data() + value.size() || seconds < 0) return usage();
    } else if (argument == "--mode" && i + 1 < argc) {
      mode = qualityWireModeFromRawValue(argv[++i]);
      if (!mode) return usage();
    } else if (argument == "--synthetic") {
      synthetic = true;
    } else {
      return usage();
    }
  }
  if (seconds < 0) return usage();
  // The screen needs a display; the test picture does not.
  if (!synthetic) {
    if (const auto refused = ToolCommandLine::refuseWithoutDisplay("fh-capture-probe")) return *refused;
  }

  QCoreApplication application(argc, argv);
  std::unique_ptr<VideoFrameProducer> producer;
  ScreenCaptureSource *screen = nullptr;
  if (synthetic) {
    producer = std::make_unique<SyntheticFrameSource>();
  } else {
    auto source = std::make_unique<ScreenCaptureSource>(AdaptiveFrameRatePolicy::standard(),
                                                        std::make_unique<farhand::platform::X11ScreenCaptureBackend>());
    if (mode) source->apply(QualityProfile::profile(*mode, 0, 0));
    screen = source.get();
    producer = std::move(source);
  }

  bool started = false;
  std::int64_t changedFrames = 0;
  int exitCode = 0;
  producer->onSizeChange = [&](int width, int height, double) {
    std::cout << (started ? "size " : "started ") << width << "x" << height << std::endl;
    started = true;
  };
  producer->onFrame = [&](std::shared_ptr<const PixelBuffer>, std::int64_t) { changedFrames += 1; };
  producer->onFailure = [&](const CaptureFailure &failure) {
    std::cout << failure.errorDescription() << std::endl;
    exitCode = 1;
    QCoreApplication::quit();
  };
  if (const std::optional<CaptureFailure> failure = producer->start()) {
    std::cout << failure->errorDescription() << std::endl;
    return 1;
  }

  QTimer rateWatch;
  int lastFPS = screen ? screen->currentFPS() : 0;
  if (screen) {
    QObject::connect(&rateWatch, &QTimer::timeout, [&] {
      if (screen->currentFPS() == lastFPS) return;
      std::cout << "fps " << lastFPS << " -> " << screen->currentFPS() << std::endl;
      lastFPS = screen->currentFPS();
    });
    rateWatch.start(50);
  }
  QTimer::singleShot(seconds * 1000, &application, &QCoreApplication::quit);
  application.exec();
  producer->stop();
  if (exitCode == 0) {
    std::cout << "changed frames " << changedFrames;
    if (screen) std::cout << ", unchanged dropped " << screen->idleFrames();
    std::cout << std::endl;
  }
  return exitCode;
}
