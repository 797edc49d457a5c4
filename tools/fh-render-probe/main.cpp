// fh-render-probe --synthetic --out FILE.png [--frames N] [--size WxH]
//
// Runs the test picture through the remote video renderer, as decoded frames would arrive, on the
// offscreen Qt platform unless another is chosen, and saves the renderer's widget (960x600 unless
// --size says otherwise) as a PNG. Prints "saved FILE WxH after N frames"; exits with 1 when the
// picture could not be saved, 2 for a usage error.
#include <QApplication>
#include <QTimer>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include "../ToolCommandLine.h"
#include "FarHandCore/Capture/SyntheticFrameSource.h"
#include "FarHandCore/Transport/RemoteVideoLayerRenderer.h"

using namespace farhand;

namespace {

constexpr const char *usageText = "usage: fh-render-probe --synthetic --out FILE.png [--frames N] [--size WxH]\n";

int usage() {
  std::cerr << usageText;
  return 2;
}

bool readCount(std::string_view text, int &value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value > 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (const auto done = ToolCommandLine::answerHelp(argc, argv, usageText)) return *done;
  if (const auto refused = ToolCommandLine::refuseUnknownOption(
          argc, argv, "fh-render-probe", {{"--synthetic"}, {"--out", true}, {"--frames", true}, {"--size", true}}))
    return *refused;
  bool synthetic = false;
  std::string out;
  int frames = 10;
  std::pair<int, int> size{960, 600};
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--synthetic") {
      synthetic = true;
    } else if (argument == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (argument == "--frames" && i + 1 < argc) {
      if (!readCount(argv[++i], frames)) return usage();
    } else if (argument == "--size" && i + 1 < argc) {
      size = SyntheticFrameSource::parseSize(argv[++i]);
    } else {
      return usage();
    }
  }
  if (!synthetic || out.empty()) return usage();

  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  RemoteVideoLayerRenderer renderer;
  RemoteVideoLayer *layer = renderer.displayLayer();
  layer->resize(size.first, size.second);
  SyntheticFrameSource source;

  int rendered = 0;
  source.onFrame = [&](std::shared_ptr<const PixelBuffer> frame, std::int64_t timeNs) {
    // Frames reach a renderer on the decoder's thread, never on the main thread.
    std::thread decoder(
        [&renderer, frame = std::move(frame), timeNs] { renderer.renderFrame(VideoFrame(frame, timeNs)); });
    decoder.join();
    if (++rendered == frames) QCoreApplication::quit();
  };
  if (const auto failure = source.start()) {
    std::cerr << failure->errorDescription() << "\n";
    return 1;
  }
  application.exec();
  source.stop();
  QCoreApplication::processEvents();
  if (!layer->grab().save(QString::fromStdString(out), "PNG")) {
    std::cerr << "the picture could not be saved to " << out << "\n";
    return 1;
  }
  std::cout << "saved " << out << " " << size.first << "x" << size.second << " after " << rendered << " frames"
            << std::endl;
  return 0;
}
