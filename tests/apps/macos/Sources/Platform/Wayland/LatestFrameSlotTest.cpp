#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FarHandCore/Capture/ScreenGrabLoop.h"
#include "Platform/Wayland/LatestFrameSlot.h"
#include "Platform/Wayland/PortalScreenGrabber.h"

namespace farhand::platform {
namespace {

// A width × height frame whose pixel (x, y) is B = x, G = y, R = 7, x = 0, rows padded to `stride`.
std::vector<std::uint8_t> frame(int width, int height, int stride) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride * height), 0xEE);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t *p = pixels.data() + y * stride + x * 4;
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = 7;
      p[3] = 0;
    }
  }
  return pixels;
}

TEST(LatestFrameSlotTest, CropsTheNewestFrameAndCountsFrames) {
  LatestFrameSlot slot;
  std::vector<std::uint8_t> out;
  // Before the first frame: black, sequence 0.
  EXPECT_EQ(slot.copy({0, 0, 2, 1}, out), std::optional<std::uint64_t>(0));
  EXPECT_EQ(out, std::vector<std::uint8_t>(8, 0));
  EXPECT_FALSE(slot.size());

  const auto pixels = frame(8, 6, 40);  // padded rows
  EXPECT_TRUE(slot.publish(pixels.data(), 40, 8, 6));
  EXPECT_FALSE(slot.publish(pixels.data(), 40, 8, 6));  // same size
  EXPECT_EQ(slot.sequence(), 2u);
  EXPECT_EQ(slot.size(), (LatestFrameSlot::Size{8, 6}));

  ASSERT_EQ(slot.copy({3, 2, 2, 2}, out), std::optional<std::uint64_t>(2));
  const std::vector<std::uint8_t> expected{3, 2, 7, 0, 4, 2, 7, 0, 3, 3, 7, 0, 4, 3, 7, 0};
  EXPECT_EQ(out, expected);
}

TEST(LatestFrameSlotTest, BlackensWhatLiesOutsideTheFrameAndRefusesAfterTheEnd) {
  LatestFrameSlot slot;
  const auto pixels = frame(2, 2, 8);
  slot.publish(pixels.data(), 8, 2, 2);
  std::vector<std::uint8_t> out;
  // An area from a larger, earlier size: the frame's part is copied, the rest is black.
  ASSERT_TRUE(slot.copy({1, 1, 2, 2}, out));
  const std::vector<std::uint8_t> expected{1, 1, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(out, expected);
  EXPECT_TRUE(slot.publish(pixels.data(), 8, 1, 2));   // a smaller size is a size change
  EXPECT_FALSE(slot.publish(pixels.data(), 2, 2, 2));  // a stride shorter than a row is refused
  EXPECT_FALSE(slot.copy({0, 0, 0, 1}, out));

  slot.end();
  EXPECT_TRUE(slot.ended());
  EXPECT_FALSE(slot.copy({0, 0, 1, 1}, out));
}

TEST(LatestFrameSlotTest, TheGrabberSeesNewFramesAndTheEndOfAStillStream) {
  auto slot = std::make_shared<LatestFrameSlot>();
  PortalScreenGrabber grabber(slot);
  const CaptureArea area{0, 0, 4, 2};
  const auto pixels = frame(4, 2, 16);
  slot->publish(pixels.data(), 16, 4, 2);
  EXPECT_TRUE(grabber.takeChanges(area));
  EXPECT_TRUE(std::holds_alternative<GrabbedImage>(grabber.grab(area)));
  EXPECT_FALSE(grabber.takeChanges(area)) << "no new frame: nothing changed";
  // The session ends while the screen stands still: the next ask says "changed", so the grab
  // that reports the end happens.
  slot->end();
  EXPECT_TRUE(grabber.takeChanges(area));
  const auto ended = grabber.grab(area);
  ASSERT_TRUE(std::holds_alternative<GrabFailure>(ended));
  EXPECT_TRUE(std::get<GrabFailure>(ended).connectionLost);
  EXPECT_EQ(std::get<GrabFailure>(ended).reason, "the screen-sharing session ended");
}

TEST(LatestFrameSlotTest, TheGrabberSleepsUntilAFrameTheEndOrAWake) {
  using namespace std::chrono_literals;
  auto slot = std::make_shared<LatestFrameSlot>();
  PortalScreenGrabber grabber(slot);
  const auto soon = [] { return std::chrono::steady_clock::now() + 20ms; };
  EXPECT_EQ(grabber.waitForChange(soon()), ChangeWait::timedOut);
  grabber.wake();  // before the wait: the wait ends at once
  EXPECT_EQ(grabber.waitForChange(std::nullopt), ChangeWait::woken);

  const auto pixels = frame(4, 2, 16);
  slot->publish(pixels.data(), 16, 4, 2);
  EXPECT_EQ(grabber.waitForChange(std::nullopt), ChangeWait::changed);
  // Signalled once: the change stays for takeChanges, but does not end the next wait.
  EXPECT_EQ(grabber.waitForChange(soon()), ChangeWait::timedOut);
  EXPECT_TRUE(grabber.takeChanges({0, 0, 4, 2}));
  slot->end();
  EXPECT_EQ(grabber.waitForChange(std::nullopt), ChangeWait::changed);
  EXPECT_EQ(grabber.waitForChange(soon()), ChangeWait::timedOut);
}

TEST(LatestFrameSlotTest, TheGrabThreadWakesForANewFrameAndForTheEndOfAStillStream) {
  using namespace std::chrono_literals;
  auto slot = std::make_shared<LatestFrameSlot>();
  const auto pixels = frame(4, 2, 16);
  slot->publish(pixels.data(), 16, 4, 2);
  std::mutex mutex;
  std::condition_variable arrived;
  int frames = 0;
  std::vector<std::string> failures;
  // The deep-idle rate: on a tick, the new frame would wait up to a second.
  const farhand::ScreenGrabLoop::Settings settings{CaptureArea{0, 0, 4, 2}, 4, 2, 1, 1};
  farhand::ScreenGrabLoop loop(
      std::make_unique<PortalScreenGrabber>(slot), settings,
      [&](farhand::ScreenGrabLoop::Grab grab) {
        std::lock_guard lock(mutex);
        if (grab.changed) frames += 1;
        arrived.notify_all();
      },
      [&](std::string reason) {
        std::lock_guard lock(mutex);
        failures.push_back(std::move(reason));
        arrived.notify_all();
      });
  const auto await = [&](const auto &done) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, 10s, done);
  };
  ASSERT_TRUE(await([&] { return frames == 1; }));
  // Still for longer than the interval, then a new frame: grabbed once it arrives.
  std::this_thread::sleep_for(1100ms);
  const auto published = std::chrono::steady_clock::now();
  slot->publish(pixels.data(), 16, 4, 2);
  ASSERT_TRUE(await([&] { return frames == 2; }));
  EXPECT_LT(std::chrono::steady_clock::now() - published, 600ms);
  // The session ends while the screen stands still: the loop wakes and reports it.
  slot->end();
  ASSERT_TRUE(await([&] { return !failures.empty(); }));
  EXPECT_EQ(failures, std::vector<std::string>{"the screen-sharing session ended"});
}

}  // namespace
}  // namespace farhand::platform
