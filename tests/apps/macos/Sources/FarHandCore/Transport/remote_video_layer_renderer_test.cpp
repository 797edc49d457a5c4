// Offscreen Qt (QT_QPA_PLATFORM=offscreen). Frames are rendered from a thread of their own, as the
// decoder does.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <thread>
#include <vector>

#include "FarHandCore/Capture/SyntheticFrameSource.h"
#include "FarHandCore/Transport/RemoteVideoLayerRenderer.h"
#include "QtTestLoop.h"
#include "TestWidgetApplication.h"

namespace farhand {
namespace {

using farhand::testing::runUntil;
using namespace std::chrono_literals;

// Decoder-owned I420 planes of one colour.
struct I420Picture {
  std::vector<std::uint8_t> y, u, v;
  // Points into the three vectors, so the picture must outlive any frame built from it. A copy of
  // the struct would still point at the original's storage.
  I420Planes planes;
  I420Picture(int width, int height, std::uint8_t luma, std::uint8_t cb, std::uint8_t cr)
      : y(static_cast<std::size_t>(width) * height, luma),
        u(static_cast<std::size_t>((width + 1) / 2) * ((height + 1) / 2), cb),
        v(u.size(), cr) {
    // Strides equal the plane widths, with chroma rounded up: a 30x17 picture has 15x9 chroma
    // samples.
    planes = {y.data(), u.data(), v.data(), width, (width + 1) / 2, (width + 1) / 2, width, height};
  }
};

// Joining before returning keeps borrowed planes alive for the whole call and lets the test read
// the result straight away.
void renderOnDecoderThread(RemoteVideoLayerRenderer &renderer, const VideoFrame &frame) {
  std::thread decoder([&] { renderer.renderFrame(frame); });
  decoder.join();
}

// Allows 2 levels per channel for rounding in colour conversion and scaling.
void expectColour(const QImage &image, int x, int y, int red, int green, int blue) {
  const QColor colour = image.pixelColor(x, y);
  EXPECT_NEAR(colour.red(), red, 2) << x << "," << y;
  EXPECT_NEAR(colour.green(), green, 2) << x << "," << y;
  EXPECT_NEAR(colour.blue(), blue, 2) << x << "," << y;
}

class RemoteVideoLayerRendererTest : public ::testing::Test {
 protected:
  // The renderer's layer is a widget, and Qt needs an application object before a widget is
  // created.
  void SetUp() override { testing::testWidgetApplication(); }
};

TEST_F(RemoteVideoLayerRendererTest, ShowsASyntheticFrameAspectFitOnBlack) {
  RemoteVideoLayerRenderer renderer;
  RemoteVideoLayer *layer = renderer.displayLayer();
  // A 64-pixel row over 400 gives 6.25 view pixels per source pixel. The grey probe below adds 3
  // to land near the middle of its block, away from neighbours that smoothing could mix in.
  layer->resize(400, 400);
  auto frame = std::make_shared<PixelBuffer>(64, 32);
  SyntheticFrameSource::draw(*frame, 0);
  renderOnDecoderThread(renderer, VideoFrame(frame, 1));
  EXPECT_EQ(renderer.renderedFrames(), 1);

  QTemporaryDir folder;
  const QString path = folder.filePath("layer.png");
  ASSERT_TRUE(layer->grab().save(path));
  const QImage shot(path);
  ASSERT_EQ(shot.size(), QSize(400, 400));
  // 64 × 32 fits as 400 × 200 at y 100: black bars above and below.
  expectColour(shot, 200, 50, 0, 0, 0);
  expectColour(shot, 200, 350, 0, 0, 0);
  // The white bar covers source columns 0 to 59 (full range: luma 235 stays 235).
  expectColour(shot, 150, 200, 235, 235, 235);
  // Column 62 of row 16 is grey 40 + 16.
  expectColour(shot, 62 * 400 / 64 + 3, 100 + 16 * 200 / 32 + 3, 56, 56, 56);
}

// The layer is neither resized nor shown here, so the picture keeps each frame's own size.
TEST_F(RemoteVideoLayerRendererTest, KeepsShowingI420FramesAcrossSizeChanges) {
  RemoteVideoLayerRenderer renderer;
  const I420Picture large(64, 48, 200, 128, 128);
  renderOnDecoderThread(renderer, VideoFrame(large.planes, 1));
  ASSERT_EQ(renderer.displayLayer()->content()->latest().size(), QSize(64, 48));
  // Smaller than the frame before it and odd in height, so leftover dimensions or chroma rows
  // rounded down would show.
  const I420Picture small(30, 17, 50, 128, 128);
  renderOnDecoderThread(renderer, VideoFrame(small.planes, 2));
  const QImage shown = renderer.displayLayer()->content()->latest();
  ASSERT_EQ(shown.size(), QSize(30, 17));
  // The bottom right pixel depends on the last chroma row, index 8, which exists because 17 / 2 is
  // rounded up.
  expectColour(shown, 29, 16, 50, 50, 50);
  renderOnDecoderThread(renderer, VideoFrame(large.planes, 3));
  EXPECT_EQ(renderer.displayLayer()->content()->latest().size(), QSize(64, 48));
  EXPECT_EQ(renderer.renderedFrames(), 3);
}

TEST_F(RemoteVideoLayerRendererTest, InterleavesCbBeforeCrWithTheFullRangeMatrix) {
  RemoteVideoLayerRenderer renderer;
  // Cb is 112 below the neutral 128 and Cr 112 above it. That pushes blue below 0 and red above
  // 255, so both clamp to exact values.
  const I420Picture red(8, 8, 128, 0x10, 0xF0);
  renderOnDecoderThread(renderer, VideoFrame(red.planes, 1));
  const QImage shown = renderer.displayLayer()->content()->latest();
  // Cr high and Cb low: red at full strength, no blue (swapped planes would give blue).
  EXPECT_EQ(shown.pixelColor(4, 4).red(), 255);
  EXPECT_EQ(shown.pixelColor(4, 4).blue(), 0);
}

// Sizes with a zero or negative side are not reported. The valid setSize and the two frames that
// follow share one size and give one report.
TEST_F(RemoteVideoLayerRendererTest, ReportsEachSizeOnceAndAgainAfterReset) {
  RemoteVideoLayerRenderer renderer;
  std::vector<QSizeF> sizes;
  renderer.onVideoSizeChange = [&](QSizeF size) { sizes.push_back(size); };
  const I420Picture picture(16, 8, 100, 128, 128);
  std::thread decoder([&] {
    renderer.setSize(0, 8);
    renderer.setSize(16, -1);
    renderer.setSize(16, 8);
    renderer.renderFrame(VideoFrame(picture.planes, 1));
    renderer.renderFrame(VideoFrame(picture.planes, 2));
  });
  decoder.join();
  // The report may arrive through the event loop after the decoder thread has ended, so joining
  // that thread is not enough.
  ASSERT_TRUE(runUntil([&] { return !sizes.empty(); }, 10s));
  // Keeps the loop running a little longer so that a wrong second report would have time to
  // arrive.
  farhand::testing::runFor(50ms);
  EXPECT_EQ(sizes, std::vector<QSizeF>{QSizeF(16, 8)});

  // Reset clears the count and the picture and also forgets the last size, which is why the same
  // 16x8 is reported again.
  renderer.resetStatistics();
  EXPECT_EQ(renderer.renderedFrames(), 0);
  EXPECT_TRUE(renderer.displayLayer()->content()->latest().isNull());
  renderOnDecoderThread(renderer, VideoFrame(picture.planes, 3));
  ASSERT_TRUE(runUntil([&] { return sizes.size() == 2; }, 10s));
  EXPECT_EQ(renderer.renderedFrames(), 1);
}

// Needs no widget, as the function works on sizes alone. The scaled side is rounded to nearest:
// 720 * 1000 / 1280 = 562.5 gives 563, and 720 * 760 / 1280 = 427.5 gives 428.
TEST(RemoteVideoLayerContent, ConvertsAtTheSizeThePictureIsShownAt) {
  const struct {
    QSize frame, area, expected;
  } cases[] = {
      {{1280, 720}, {}, {1280, 720}},             // area not known yet: the frame's own size
      {{1280, 720}, {1280, 760}, {1280, 720}},    // fits as it is
      {{1280, 720}, {1281, 721}, {1280, 720}},    // a pixel or two off: not worth a scaling pass
      {{1280, 720}, {1000, 700}, {1000, 563}},    // narrower: scaled down, aspect kept
      {{1920, 1080}, {1280, 800}, {1280, 720}},   // larger display: scaled down
      {{640, 360}, {1280, 800}, {1280, 720}},     // smaller display: scaled up
      {{720, 1280}, {1280, 760}, {428, 760}},     // portrait into landscape
  };
  for (const auto &c : cases) {
    EXPECT_EQ(RemoteVideoLayerContent::conversionSize(c.frame, c.area), c.expected)
        << c.frame.width() << "x" << c.frame.height() << " in " << c.area.width() << "x" << c.area.height();
  }
}

TEST_F(RemoteVideoLayerRendererTest, ConvertsOnceAtTheShownSizeAndPaintsItUnscaled) {
  RemoteVideoLayerRenderer renderer;
  RemoteVideoLayer *layer = renderer.displayLayer();
  // The 64x32 frame grows by min(320 / 64, 200 / 32) = 5 to 320x160.
  layer->resize(320, 200);
  layer->show();
  ASSERT_TRUE(runUntil([&] { return layer->isVisible(); }, 10s));
  // Mid grey with a white left half, full range: luma 235 stays 235 after scaling.
  I420Picture picture(64, 32, 128, 128, 128);
  // Overwrites the first 32 bytes of each 64-byte row in place. The vector does not reallocate, so
  // the plane pointer stays valid.
  for (int row = 0; row < 32; ++row)
    std::fill_n(picture.y.begin() + row * 64, 32, 235);
  renderOnDecoderThread(renderer, VideoFrame(picture.planes, 1));
  const QImage shown = layer->content()->latest();
  ASSERT_EQ(shown.size(), QSize(320, 160)) << "converted at the size it is shown at";
  // The halves meet at x 32 * 5 = 160; both probes stay well clear of it, where scaling may blend
  // the two.
  expectColour(shown, 40, 80, 235, 235, 235);
  expectColour(shown, 280, 80, 128, 128, 128);

  QTemporaryDir folder;
  const QString path = folder.filePath("layer.png");
  ASSERT_TRUE(layer->grab().save(path));
  const QImage shot(path);
  // 320 x 160 centred in 320 x 200: black bars of 20 rows above and below.
  expectColour(shot, 160, 10, 0, 0, 0);
  expectColour(shot, 160, 190, 0, 0, 0);
  // Row 100 of the widget is row 80 of the picture, below the 20-row bar. Exact equality, also at
  // the 159/160 boundary, shows that painting adds no second scaling.
  for (int x : {0, 100, 159, 160, 200, 319}) EXPECT_EQ(shot.pixel(x, 100), shown.pixel(x, 80)) << x;
  layer->hide();
}

TEST_F(RemoteVideoLayerRendererTest, DropsFramesWithoutPicture) {
  RemoteVideoLayerRenderer renderer;
  I420Planes empty;
  renderOnDecoderThread(renderer, VideoFrame(empty, 1));
  // The typed null pointer picks the pixel buffer constructor, so both kinds of frame are tried
  // without a picture, and neither is counted.
  renderOnDecoderThread(renderer, VideoFrame(std::shared_ptr<const PixelBuffer>(), 2));
  EXPECT_EQ(renderer.renderedFrames(), 0);
}

}  // namespace
}  // namespace farhand
