/*
 * Recomputes the synthetic picture with its own formula and compares it, pixel by pixel, with what
 * the source draws, both straight into a buffer and through the running source. Further tests pin
 * how sizes are normalised and parsed, and what start, stop and rate changes do. Frames arrive
 * through callbacks while the test loop runs, so those checks wait for a condition with a time
 * limit.
 */
#include <gtest/gtest.h>

#include <vector>

#include "FarHandCore/Capture/SyntheticFrameSource.h"
#include "QtTestLoop.h"

namespace farhand {
namespace {

using farhand::testing::runFor;
using farhand::testing::runUntil;
using namespace std::chrono_literals;

// The 60-pixel bar moves 11 pixels a frame and is cut off at the right edge, not wrapped. At width
// 1920, frame 172 starts it at 1892 and leaves 28 pixels; frame 175 starts it at 1925 % 1920 = 5.
// The background stays within 40 to 167, so it can't be mistaken for the bar's 235.
int expectedLuma(std::int64_t n, int x, int y, int width) {
  const int x0 = static_cast<int>((11 * n) % width);
  if (x >= x0 && x < x0 + std::min(60, width - x0)) return 235;
  return 40 + static_cast<int>((3 * n + y) % 128);
}

// A failed ASSERT leaves only this helper, so the calling test goes on.
void expectPicture(const PixelBuffer &buffer, std::int64_t n) {
  for (int y = 0; y < buffer.height(); ++y) {
    const std::uint8_t *row = buffer.lumaData() + static_cast<std::ptrdiff_t>(y) * buffer.lumaStride();
    for (int x = 0; x < buffer.width(); ++x) {
      ASSERT_EQ(row[x], expectedLuma(n, x, y, buffer.width())) << "frame " << n << " at " << x << "," << y;
    }
  }
  for (int y = 0; y < buffer.chromaHeight(); ++y) {
    const std::uint8_t *row = buffer.chromaData() + static_cast<std::ptrdiff_t>(y) * buffer.chromaStride();
    for (int x = 0; x < buffer.chromaStride(); ++x)
      ASSERT_EQ(row[x], 128);
  }
}

// Sizes below 2, even negative ones, end up as 2. For text, either case of x separates, and empty
// or non-numeric pieces are dropped; unless exactly two positive numbers remain, the default size
// is used.
TEST(SyntheticFrameSource, SizesRoundDownToEven) {
  EXPECT_EQ(SyntheticFrameSource(1921, 1081, 30).width(), 1920);
  EXPECT_EQ(SyntheticFrameSource(1921, 1081, 30).height(), 1080);
  EXPECT_EQ(SyntheticFrameSource(1, 0, 30).width(), 2);
  EXPECT_EQ(SyntheticFrameSource(-7, 3, 30).height(), 2);
  const SyntheticFrameSource standard;
  EXPECT_EQ(standard.width(), 1920);
  EXPECT_EQ(standard.height(), 1200);
  EXPECT_EQ(standard.fps(), 30);
  EXPECT_EQ(SyntheticFrameSource::parseSize("640X+480"), std::make_pair(640, 480));
  EXPECT_EQ(SyntheticFrameSource::parseSize("x640xx480x"), std::make_pair(640, 480));
  EXPECT_EQ(SyntheticFrameSource::parseSize("640x0"), std::make_pair(1920, 1200));
  EXPECT_EQ(SyntheticFrameSource::parseSize("640x480x2"), std::make_pair(1920, 1200));
  EXPECT_EQ(SyntheticFrameSource::parseSize("640xabcx480"), std::make_pair(640, 480));
}

TEST(SyntheticFrameSource, PictureFollowsTheFormula) {
  PixelBuffer buffer(1920, 8);
  for (const std::int64_t n : {0, 1, 172, 175, 1000}) {
    SyntheticFrameSource::draw(buffer, n);
    expectPicture(buffer, n);
  }
  SyntheticFrameSource::draw(buffer, 172);
  EXPECT_EQ(buffer.lumaData()[1891], 40 + (3 * 172) % 128);
  EXPECT_EQ(buffer.lumaData()[1892], 235);
  EXPECT_EQ(buffer.lumaData()[1919], 235);
}

TEST(SyntheticFrameSource, StartsReportsSizeAndDeliversFrames) {
  farhand::testing::testApplication();
  SyntheticFrameSource source(64, 34, 50);
  std::vector<std::tuple<int, int, double>> sizes;
  std::vector<std::pair<std::shared_ptr<const PixelBuffer>, std::int64_t>> frames;
  source.onSizeChange = [&](int w, int h, double s) { sizes.emplace_back(w, h, s); };
  source.onFrame = [&](std::shared_ptr<const PixelBuffer> frame, std::int64_t timeNs) {
    // The count before the append is the frame's number, so this also proves that numbering starts
    // at 0.
    if (frames.size() < 3) expectPicture(*frame, static_cast<std::int64_t>(frames.size()));
    frames.emplace_back(std::move(frame), timeNs);
  };
  runFor(5ms);
  ASSERT_EQ(source.start(), std::nullopt);
  EXPECT_EQ(sizes, (std::vector<std::tuple<int, int, double>>{{64, 34, 1.0}}));
  ASSERT_TRUE(runUntil([&] { return !frames.empty(); }, 10s));
  EXPECT_GT(frames.front().second, 0);  // counted from construction, not from the start
  // Starting again while running succeeds but does not report the size a second time.
  EXPECT_EQ(source.start(), std::nullopt);
  EXPECT_EQ(sizes.size(), 1u);
  ASSERT_TRUE(runUntil([&] { return frames.size() >= 3; }, 15s));
  EXPECT_LT(frames[0].second, frames[1].second);

  // Rates of zero or less are ignored and leave 50 in force.
  source.setTargetFPS(0);
  source.setTargetFPS(-5);
  EXPECT_EQ(source.fps(), 50);
  source.stop();
  const std::size_t count = frames.size();
  runFor(100ms);
  EXPECT_EQ(frames.size(), count);
  // A new rate is stored while stopped but must not restart the source.
  source.setTargetFPS(15);
  EXPECT_EQ(source.fps(), 15);
  EXPECT_FALSE(source.isRunning());
  EXPECT_EQ(source.generatedFrames(), static_cast<std::int64_t>(count));
}

}  // namespace
}  // namespace farhand
