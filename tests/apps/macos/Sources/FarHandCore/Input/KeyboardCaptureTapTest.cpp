/*
 * Checks how keys are diverted from the desktop to the remote host, with a fake in place of the
 * system's keyboard grab. The tap judges each event as one to forward, swallow, pass through or
 * treat as the escape hatch, and tells its owner through callbacks. It holds the grab only while
 * it is both installed and capturing. The tests either call the judging directly or send keys in
 * through the fake, which takes the whole path to the callbacks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FarHandCore/Input/KeyboardCaptureTap.h"
#include "FarHandCore/Input/QtKeyModifiers.h"

namespace farhand {
namespace {

using Tap = KeyboardCaptureTap;
using Type = Tap::EventType;

// The switches make the grab untrusted or refused at will, and the methods at the end play the
// system's part: a key arriving and the grab being taken away.
class FakeGrab final : public platform::KeyboardGrab {
 public:
  bool trusted = true;
  bool refuse = false;
  bool grabbed = false;
  int grabs = 0;

  bool isTrusted() override { return trusted; }
  Result grab() override {
    if (refuse) return Result::refused;
    // Only a change from free to grabbed is counted, so a repeated call does not raise the number.
    if (!grabbed) ++grabs;
    grabbed = true;
    return Result::grabbed;
  }
  void release() override { grabbed = false; }
  bool isGrabbed() const override { return grabbed; }

  void type(const platform::CapturedKey &key) { deliver(key); }
  void lose() {
    // The flag must fall before the loss is announced. The tap grabs again during that call, and
    // clearing the flag afterwards would wipe out the new grab.
    grabbed = false;
    lost();
  }
};

KeyModifiers mods(std::int64_t raw) { return KeyModifiers::fromRaw(raw); }
// With key 40 these three modifiers form the escape hatch. Further modifiers do not spoil it, but
// leaving one out does.
constexpr std::int64_t kControlOptionCommand = KeyModifiers::control | KeyModifiers::option | KeyModifiers::command;

class KeyboardCaptureTapTest : public ::testing::Test {
 protected:
  KeyboardCaptureTapTest() {
    auto owned = std::make_unique<FakeGrab>();
    // The pointer is taken before ownership moves to the tap, and it is valid only as long as the
    // tap lives.
    grab = owned.get();
    tap = std::make_unique<Tap>(std::move(owned));
    tap->onKey = [this](bool down, std::uint16_t keycode, KeyModifiers modifiers) {
      keys.push_back({down, keycode, modifiers});
    };
    tap->onEscapeHatch = [this] { ++escapes; };
    tap->onProblem = [this](const std::string &sentence) { problems.push_back(sentence); };
  }
  FakeGrab *grab = nullptr;
  std::unique_ptr<Tap> tap;
  std::vector<Tap::Forward> keys;
  std::vector<std::string> problems;
  int escapes = 0;
};

TEST_F(KeyboardCaptureTapTest, JudgesEachEventWhileCapturing) {
  tap->setCapturing(true);
  struct Case {
    Type type;
    std::uint16_t keycode;
    std::int64_t modifiers;
    Tap::Decision decision;
  };
  // A flags change names no direction, so it is read from the key's own bit: 59 with control set
  // is a press, 62 with nothing set is a release. Key 12 has no such bit and counts as a release.
  // The release of key 40 is swallowed while the three modifiers are down, so the host never sees
  // half of the chord.
  const std::vector<Case> cases{
      {Type::keyDown, 0, 0, Tap::Forward{true, 0, mods(0)}},
      {Type::keyUp, 0, KeyModifiers::shift, Tap::Forward{false, 0, mods(KeyModifiers::shift)}},
      {Type::flagsChanged, 59, KeyModifiers::control, Tap::Forward{true, 59, mods(KeyModifiers::control)}},
      {Type::flagsChanged, 62, 0, Tap::Forward{false, 62, mods(0)}},
      {Type::flagsChanged, 57, KeyModifiers::capsLock, Tap::Forward{true, 57, mods(KeyModifiers::capsLock)}},
      {Type::flagsChanged, 57, 0, Tap::Forward{false, 57, mods(0)}},
      {Type::flagsChanged, 54, KeyModifiers::command, Tap::Forward{true, 54, mods(KeyModifiers::command)}},
      {Type::flagsChanged, 12, KeyModifiers::shift, Tap::Forward{false, 12, mods(KeyModifiers::shift)}},
      {Type::keyDown, 40, kControlOptionCommand, Tap::EscapeHatch{}},
      {Type::keyDown, 40, kControlOptionCommand | KeyModifiers::shift, Tap::EscapeHatch{}},
      {Type::keyUp, 40, kControlOptionCommand, Tap::Swallow{}},
      {Type::keyUp, 40, KeyModifiers::control | KeyModifiers::option, Tap::Forward{false, 40, mods(6)}},
      {Type::keyDown, 40, KeyModifiers::control | KeyModifiers::command, Tap::Forward{true, 40, mods(10)}},
      {Type::other, 0, 0, Tap::PassThrough{}},
  };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const Case &test = cases[index];
    EXPECT_EQ(tap->handle(test.type, test.keycode, mods(test.modifiers)), test.decision) << "case " << index;
  }
  // Ten rows are forwarded. Those ten, the two escape hatches and the one swallowed release make
  // 13 events kept from the desktop; the row passed through counts in neither.
  EXPECT_EQ(tap->forwardedEvents(), 10);
  EXPECT_EQ(tap->swallowedEvents(), 13);
}

// Even the escape chord is an ordinary key while nothing is captured.
TEST_F(KeyboardCaptureTapTest, NotCapturingChangesAndCountsNothing) {
  EXPECT_EQ(tap->handle(Type::keyDown, 0, mods(0)), Tap::Decision(Tap::PassThrough{}));
  EXPECT_EQ(tap->handle(Type::keyDown, 40, mods(kControlOptionCommand)), Tap::Decision(Tap::PassThrough{}));
  EXPECT_EQ(tap->forwardedEvents(), 0);
  EXPECT_EQ(tap->swallowedEvents(), 0);
}

TEST_F(KeyboardCaptureTapTest, GrabsOnlyWhileInstalledAndCapturing) {
  EXPECT_TRUE(tap->install());
  // A second install succeeds without another trial, and the trial grab is given back at once.
  EXPECT_TRUE(tap->install());
  EXPECT_EQ(grab->grabs, 1);  // the trial grab
  EXPECT_FALSE(grab->grabbed);
  tap->setCapturing(true);
  EXPECT_TRUE(grab->grabbed);
  tap->setCapturing(false);
  EXPECT_FALSE(grab->grabbed);
  tap->setCapturing(true);
  // Uninstalling while capturing ends the capture as well as the grab.
  tap->uninstall();
  EXPECT_FALSE(grab->grabbed);
  EXPECT_FALSE(tap->isCapturing());
  EXPECT_FALSE(tap->isInstalled());
  EXPECT_TRUE(problems.empty());
}

TEST_F(KeyboardCaptureTapTest, GrabbedKeysReachTheOwnerAndTheEscapeHatchDoesNot) {
  ASSERT_TRUE(tap->install());
  tap->setCapturing(true);
  using Kind = platform::CapturedKey::Kind;
  grab->type({Kind::flagsChanged, 59, mods(KeyModifiers::control)});
  grab->type({Kind::keyDown, 40, mods(kControlOptionCommand)});
  grab->type({Kind::keyUp, 40, mods(kControlOptionCommand)});
  grab->type({Kind::unmapped, 0, mods(0)});
  grab->type({Kind::ignored, 0, mods(0)});
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0], (Tap::Forward{true, 59, mods(KeyModifiers::control)}));
  EXPECT_EQ(escapes, 1);
  EXPECT_EQ(tap->forwardedEvents(), 1);
  // All five keys count as swallowed, the unmapped and ignored ones included, because the grab has
  // already kept them from the desktop.
  EXPECT_EQ(tap->swallowedEvents(), 5);
}

TEST_F(KeyboardCaptureTapTest, ReportsWhyItCannotInstall) {
  // Permission alone is enough to fail: the fake would have granted the grab at this point.
  grab->trusted = false;
  EXPECT_FALSE(tap->install());
  grab->trusted = true;
  grab->refuse = true;
  EXPECT_FALSE(tap->install());
  EXPECT_FALSE(tap->isInstalled());
  EXPECT_EQ(problems,
            (std::vector<std::string>{std::string(Tap::noPermissionProblem), std::string(Tap::refusedProblem)}));
}

TEST_F(KeyboardCaptureTapTest, ALostGrabIsTakenAgainAndReported) {
  ASSERT_TRUE(tap->install());
  tap->setCapturing(true);
  grab->lose();
  EXPECT_TRUE(grab->grabbed);
  EXPECT_EQ(problems, std::vector<std::string>{"The desktop interrupted sending shortcuts. It is working again."});
}

// Meta becomes command and Alt becomes option, while the keypad modifier is dropped. Caps lock
// comes as a separate argument because Qt has no modifier flag for it.
TEST(QtKeyModifiersTest, MapsQtModifiersAndTheLockState) {
  EXPECT_EQ(keyModifiersFromQt(Qt::NoModifier, false).rawValue, 0);
  EXPECT_EQ(keyModifiersFromQt(Qt::ShiftModifier | Qt::MetaModifier, true).rawValue,
            KeyModifiers::shift | KeyModifiers::command | KeyModifiers::capsLock);
  EXPECT_EQ(keyModifiersFromQt(Qt::ControlModifier | Qt::AltModifier | Qt::KeypadModifier, false).rawValue,
            KeyModifiers::control | KeyModifiers::option);
}

}  // namespace
}  // namespace farhand
