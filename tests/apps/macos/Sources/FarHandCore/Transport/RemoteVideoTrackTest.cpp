/*
 * Exercises a track with renderers that record or stall, feeding it frames by hand in place of a
 * decoder. A frame reaches the attached renderers while the track is enabled, with a size report
 * ahead of it when the size changes. The last test runs delivery on a second thread to pin down
 * what removal guarantees.
 */
#include <gtest/gtest.h>

#include <thread>

#include "FarHandCore/Transport/PixelBuffer.h"
#include "FarHandCore/Transport/RemoteVideoTrack.h"

namespace farhand {
namespace {

struct RecordingRenderer : VideoRenderer {
  std::vector<std::pair<int, int>> sizes;
  std::vector<int64_t> times;
  void setSize(int width, int height) override { sizes.emplace_back(width, height); }
  void renderFrame(const VideoFrame &frame) override { times.push_back(frame.timeStampNs()); }
};

// The plane is static, so its pointers outlive the call. With four bytes and zero strides it only
// carries a size and a time; a renderer given this frame must not read its pixels.
VideoFrame i420Frame(int width, int height, int64_t time) {
  static const uint8_t plane[4] = {};
  I420Planes planes{plane, plane, plane, 0, 0, 0, width, height};
  return VideoFrame(planes, time);
}

TEST(RemoteVideoTrack, DeliversToAttachedRenderersOnlyWhileEnabled) {
  RemoteVideoTrack track("0", "fh-media");
  RecordingRenderer renderer;
  track.addRenderer(&renderer);
  // Attaching the same renderer twice has no added effect: each time below is recorded once.
  track.addRenderer(&renderer);
  track.deliver(i420Frame(4, 2, 1));  // not yet enabled
  track.setEnabled(true);
  track.deliver(i420Frame(4, 2, 2));
  track.deliver(i420Frame(4, 2, 3));
  track.deliver(i420Frame(8, 6, 4));
  EXPECT_EQ(renderer.times, (std::vector<int64_t>{2, 3, 4}));
  EXPECT_EQ(renderer.sizes, (std::vector<std::pair<int, int>>{{4, 2}, {8, 6}}));
  EXPECT_EQ(track.deliveredFrames(), 3);

  RecordingRenderer late;
  track.addRenderer(&late);  // learns the current size at once
  EXPECT_EQ(late.sizes, (std::vector<std::pair<int, int>>{{8, 6}}));
  track.removeRenderer(&renderer);
  track.deliver(i420Frame(8, 6, 5));
  EXPECT_EQ(renderer.times.size(), 3u);
  EXPECT_EQ(late.times, (std::vector<int64_t>{5}));
}

TEST(RemoteVideoTrack, FrameCarriesEitherAPixelBufferOrPlanes) {
  auto buffer = std::make_shared<PixelBuffer>(6, 4);
  VideoFrame own(buffer, 9);
  EXPECT_EQ(own.pixelBuffer(), buffer);
  EXPECT_EQ(own.i420(), nullptr);
  EXPECT_EQ(own.width(), 6);
  VideoFrame decoded = i420Frame(6, 4, 9);
  EXPECT_EQ(decoded.pixelBuffer(), nullptr);
  ASSERT_NE(decoded.i420(), nullptr);
  EXPECT_EQ(decoded.i420()->chromaWidth(), 3);
}

TEST(RemoteVideoTrack, RemoveWaitsForADeliveryInProgress) {
  struct SlowRenderer : VideoRenderer {
    std::atomic<bool> inside{false}, finished{false};
    void setSize(int, int) override {}
    void renderFrame(const VideoFrame &) override {
      inside = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      finished = true;
    }
  } renderer;
  RemoteVideoTrack track("0", "fh-media");
  track.setEnabled(true);
  track.addRenderer(&renderer);
  std::thread decoder([&] { track.deliver(i420Frame(2, 2, 1)); });
  // Removing before the delivery has entered renderFrame could detach the renderer first, and
  // finished would then stay false.
  while (!renderer.inside)
    std::this_thread::yield();
  track.removeRenderer(&renderer);
  EXPECT_TRUE(renderer.finished);
  // The thread uses the track and renderer by reference, so it must end before they go out of
  // scope.
  decoder.join();
}

}  // namespace
}  // namespace farhand
