/*
 * Checks the sink that takes batches of injected events, translates them and hands the resulting X
 * actions to a device, while application launches go to a launcher. Fakes stand in for both and
 * record what reaches them. The tests cover the trust check before a batch, the count of posted
 * events, the single keyboard state read per batch and the return of auto-repeat on reset.
 */
#include <gtest/gtest.h>

#include "Platform/X11/XTestEventSink.h"

namespace farhand::platform {
namespace {

// Trust and keyboard state are plain fields, so a test can change them between posts.
struct FakeDevice : XInputDevice {
  bool isTrusted = true;
  std::vector<std::vector<XAction>> executed;
  // Counts calls, since the number of reads matters as much as what they return.
  int keyboardStateReads = 0;
  XKeyboardState keyboard;
  bool trusted() override { return isTrusted; }
  XKeyboardState keyboardState() override {
    ++keyboardStateReads;
    return keyboard;
  }
  // Large enough that the positions used here, 1,1 and 5,5, are not moved to an edge.
  DisplayRect targetBounds() override { return {0, 0, 100, 100}; }
  // Keeps one entry per call, so the size of executed is the number of flushes, not of actions.
  void execute(const std::vector<XAction> &actions) override { executed.push_back(actions); }
};

// Completes inside open, without an error, so tests need not wait for a launch.
struct FakeLauncher : ApplicationLauncher {
  std::vector<std::string> opened;
  bool exists(const std::string &path) override { return path == "/present"; }
  void open(const std::string &path, std::function<void(std::optional<std::string>)> completion) override {
    opened.push_back(path);
    completion(std::nullopt);
  }
};

class XTestEventSinkTest : public ::testing::Test {
 protected:
  XTestEventSinkTest() {
    auto deviceOwner = std::make_unique<FakeDevice>();
    auto launcherOwner = std::make_unique<FakeLauncher>();
    // Taken before ownership moves into the sink; these pointers are valid only as long as the
    // sink lives.
    device = deviceOwner.get();
    launcher = launcherOwner.get();
    sink = std::make_unique<XTestEventSink>(std::move(deviceOwner), std::move(launcherOwner));
    sink->onAccessibilityChange = [this](bool trusted) { changes.push_back(trusted); };
  }
  FakeDevice *device;
  FakeLauncher *launcher;
  std::unique_ptr<XTestEventSink> sink;
  std::vector<bool> changes;
  const InjectedEvent move =
      InjectedEvent::mouse({InjectedEvent::MouseEvent::Kind::moved, MouseButton::left, {1, 1}, 0, {}});
};

TEST_F(XTestEventSinkTest, ReportsTrustOncePerChangeAndDropsBatchesWithoutIt) {
  // An empty batch reports nothing, so the trust state stays unknown.
  sink->post(std::vector<InjectedEvent>{});
  EXPECT_FALSE(sink->lastAccessibilityState());
  EXPECT_TRUE(changes.empty());

  device->isTrusted = false;
  // The first post reports the missing trust; the second finds it unchanged and stays silent. Both
  // moves are dropped, not kept for later.
  sink->post(move);
  sink->post(move);
  EXPECT_EQ(changes, std::vector<bool>{false});
  EXPECT_EQ(sink->postedEvents(), 0);
  EXPECT_TRUE(device->executed.empty());

  device->isTrusted = true;
  sink->post(move);
  sink->post(move);
  EXPECT_EQ(changes, (std::vector<bool>{false, true}));
  // The two moves dropped earlier are not in this count.
  EXPECT_EQ(sink->postedEvents(), 2);
}

// Command down, key down, key up and command up make the four posted events. They give more X
// actions than that, but reach the device in one call.
TEST_F(XTestEventSinkTest, CountsEventsNotRequestsAndFlushesOncePerBatch) {
  sink->post(std::vector<InjectedEvent>{InjectedEvent::postingTap(PostingTap::annotatedSession),
                                        InjectedEvent::flagsChanged(55, KeyModifiers::fromRaw(KeyModifiers::command)),
                                        InjectedEvent::key(0, true, KeyModifiers::fromRaw(KeyModifiers::command)),
                                        InjectedEvent::key(0, false, KeyModifiers::fromRaw(KeyModifiers::command)),
                                        InjectedEvent::flagsChanged(55, {}), InjectedEvent::key(52, true, {})});
  EXPECT_EQ(sink->postedEvents(), 4);  // the tap switch and the unmapped key are not posted
  EXPECT_EQ(device->executed.size(), 1u);
}

// Reading the keyboard state is a round trip to the X server: pointer input goes without it, and
// a batch that needs it reads it once.
TEST_F(XTestEventSinkTest, ReadsTheKeyboardStateOncePerBatchAndOnlyWhenAnEventNeedsIt) {
  const auto click = [](KeyModifiers flags) {
    return InjectedEvent::mouse({InjectedEvent::MouseEvent::Kind::down, MouseButton::left, {5, 5}, 1, flags});
  };
  sink->post(std::vector<InjectedEvent>{move, click({}), InjectedEvent::scroll({0, 80, ScrollPhase::changed, {}}),
                                        InjectedEvent::key(0, true, {})});
  EXPECT_EQ(device->keyboardStateReads, 0);

  // Shift is already down on the server: the shifted click adds no press of its own, and the
  // command-flagged key after it sees the state as the batch left it.
  device->keyboard.modifiers = KeyModifiers::fromRaw(KeyModifiers::shift);
  // Makes the next batch executed[0]. The key press of the first batch still matters, as it left
  // auto-repeat off for keycode 38.
  device->executed.clear();
  sink->post(std::vector<InjectedEvent>{move, click(KeyModifiers::fromRaw(KeyModifiers::shift)),
                                        InjectedEvent::flagsChanged(55, KeyModifiers::fromRaw(KeyModifiers::command)),
                                        InjectedEvent::key(0, false, KeyModifiers::fromRaw(KeyModifiers::command))});
  // The counter was still 0 after the first batch, so this one read belongs to the second.
  EXPECT_EQ(device->keyboardStateReads, 1);
  ASSERT_EQ(device->executed.size(), 1u);
  // No press of 133 surrounds the key release, because the flags event before it already put
  // command in the state. The last action gives back the auto-repeat that the first batch turned
  // off.
  EXPECT_EQ(device->executed[0],
            (std::vector<XAction>{XAction::motion(1, 1), XAction::motion(5, 5), XAction::button(1, true),
                                  XAction::key(133, true), XAction::key(38, false), XAction::autoRepeat(38, true)}));
}

TEST_F(XTestEventSinkTest, LaunchesOnlyPresentApplications) {
  sink->post(std::vector<InjectedEvent>{InjectedEvent::launchApplication("/System/Applications/Launchpad.app"), move,
                                        InjectedEvent::launchApplication("/present")});
  // The missing application is skipped without reaching open and is not counted; the move and the
  // present application make two.
  EXPECT_EQ(launcher->opened, std::vector<std::string>{"/present"});
  EXPECT_EQ(sink->postedEvents(), 2);
}

// A key still down at reset would otherwise leave its auto-repeat off on the server. The press's
// own batch is cleared first, so what remains comes from the reset.
TEST_F(XTestEventSinkTest, ResetRestoresAutoRepeat) {
  sink->post(InjectedEvent::key(0, true, {}));
  device->executed.clear();
  sink->resetPostingState();
  ASSERT_EQ(device->executed.size(), 1u);
  EXPECT_EQ(device->executed[0], std::vector<XAction>{XAction::autoRepeat(38, true)});
}

}  // namespace
}  // namespace farhand::platform
