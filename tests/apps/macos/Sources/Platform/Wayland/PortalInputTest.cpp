// Input through the desktop portal's RemoteDesktop interface, on the headless compositor of
// tests/support/with-headless-wayland.sh. The system's consent dialog cannot be clicked on a
// headless compositor, so the portal's backend for RemoteDesktop and ScreenCast is the test
// backend (tests/support/test-portal-backend.py), which answers "allowed" at once and otherwise
// works as the GNOME backend does, over the compositor's own remote-desktop session. A full-screen
// Wayland window records what reaches it; each mapping is compared with what was posted, and the
// very first key posted after Start is among them. A session destroyed while its start waits for
// the portal ends that start as a failure and touches nothing of itself afterwards.
#include <gtest/gtest.h>
#include <sanitizer/asan_interface.h>

#include <QDBusInterface>
#include <QDBusReply>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "FarHandCore/Input/InjectedEvent.h"
#include "FarHandCore/Input/VirtualKey.h"
#include "Platform/Wayland/PortalInputDevice.h"
#include "Platform/Wayland/PortalScreenCaptureBackend.h"
#include "Platform/Wayland/PortalSession.h"
#include "Platform/X11/XTestEventSink.h"
#include "WaylandProbeWindow.h"
#include "WaylandTestSupport.h"

namespace farhand::platform {
namespace {

using namespace std::chrono_literals;
using farhand::testing::WaylandProbeWindow;
using nlohmann::json;
using Kind = InjectedEvent::MouseEvent::Kind;

// Qt's modifier bits as the window reports them.
constexpr int kQtShift = 0x02000000;
constexpr int kQtControl = 0x04000000;
constexpr int kQtAlt = 0x08000000;

// What the window saw of one event, reduced to what the test compares.
std::string describe(const json &line) {
  const std::string kind = line.value("event", "");
  if (kind == "key") {
    return std::string(line.value("press", false) ? "key+" : "key-") + std::to_string(line.value("scancode", 0)) +
           " mods " + std::to_string(line.value("modifiers", 0));
  }
  if (kind == "press" || kind == "release") {
    return kind + " " + std::to_string(line.value("button", 0)) + " at " +
           std::to_string(static_cast<int>(line.value("x", 0.0))) + "," +
           std::to_string(static_cast<int>(line.value("y", 0.0)));
  }
  if (kind == "wheel") return "wheel " + std::to_string(line.value("dx", 0)) + "," + std::to_string(line.value("dy", 0));
  return kind;
}

class PortalInputTest : public ::testing::Test {
 protected:
  // Posts one batch and waits until the window reported `expected.size()` events other than
  // motion; answers what it reported.
  std::vector<std::string> post(const std::vector<InjectedEvent> &batch, std::size_t expected) {
    const auto from = window.lines.size();
    sink->post(batch);
    std::vector<std::string> seen;
    window.awaitLine(
        [&](const json &) {
          seen.clear();
          for (std::size_t i = from; i < window.lines.size(); ++i) {
            if (window.lines[i].is_object() && window.lines[i].contains("event") &&
                window.lines[i]["event"] != "motion")
              seen.push_back(describe(window.lines[i]));
          }
          return seen.size() >= expected;
        },
        from > 0 ? from - 1 : 0, 10s);
    return seen;
  }

  static InjectedEvent mouse(Kind kind, MouseButton button, double x, double y, KeyModifiers flags = {}) {
    return InjectedEvent::mouse({kind, button, {x, y}, kind == Kind::moved ? 0 : 1, flags});
  }

  WaylandProbeWindow window{QStringLiteral("#00ff00")};
  PortalSession session{QDBusConnection::sessionBus()};
  std::unique_ptr<XTestEventSink> sink;
};

TEST_F(PortalInputTest, EveryMappingReachesAWaylandWindowFromTheFirstKeyOn) {
  ASSERT_TRUE(window.awaitShown());
  const auto started = testing::startAndWait(session, PortalSession::Kind::screenAndInput);
  ASSERT_TRUE(started);
  ASSERT_TRUE(std::holds_alternative<PortalSession::Started>(*started))
      << std::get<PortalSession::StartFailure>(*started).reason;
  EXPECT_EQ(session.devices(), PortalSession::keyboardDevice | PortalSession::pointerDevice);
  auto device = std::make_unique<PortalInputDevice>(session);
  EXPECT_TRUE(device->trusted());
  EXPECT_EQ(device->targetBounds(), (DisplayRect{0, 0, 1280, 720}));
  sink = std::make_unique<XTestEventSink>(std::move(device));

  // The first key after Start.
  EXPECT_EQ(post({InjectedEvent::key(0, true, {}), InjectedEvent::key(0, false, {})}, 2),
            (std::vector<std::string>{"key+38 mods 0", "key-38 mods 0"}));
  // Modifier flags on a key: pressed around it, and seen by the client. (The client reports the
  // modifiers as they are after each key: a modifier's press includes it, its release not.)
  const std::string shift = " mods " + std::to_string(kQtShift);
  KeyModifiers shiftFlag{KeyModifiers::shift};
  EXPECT_EQ(post({InjectedEvent::key(1, true, shiftFlag), InjectedEvent::key(1, false, shiftFlag)}, 6),
            (std::vector<std::string>{"key+50" + shift, "key+39" + shift, "key-50 mods 0", "key+50" + shift,
                                      "key-39" + shift, "key-50 mods 0"}))
      << "each flagged event gets its own press and release of the modifier";
  // Modifiers held through flagsChanged stay held for the keys that follow.
  const std::string control = " mods " + std::to_string(kQtControl);
  const std::string controlAlt = " mods " + std::to_string(kQtControl | kQtAlt);
  KeyModifiers controlOption{KeyModifiers::control | KeyModifiers::option};
  EXPECT_EQ(post({InjectedEvent::flagsChanged(VirtualKey::control, KeyModifiers{KeyModifiers::control}),
                  InjectedEvent::flagsChanged(VirtualKey::option, controlOption),
                  InjectedEvent::key(VirtualKey::q, true, controlOption),
                  InjectedEvent::key(VirtualKey::q, false, controlOption),
                  InjectedEvent::flagsChanged(VirtualKey::option, KeyModifiers{KeyModifiers::control}),
                  InjectedEvent::flagsChanged(VirtualKey::control, KeyModifiers{})},
                 6),
            (std::vector<std::string>{"key+37" + control, "key+64" + controlAlt, "key+24" + controlAlt,
                                      "key-24" + controlAlt, "key-64" + control, "key-37 mods 0"}));
  EXPECT_EQ(sink->postedEvents(), 10);

  // Motion and the three buttons, at absolute positions of the stream.
  EXPECT_EQ(post({mouse(Kind::moved, MouseButton::left, 100.5, 200.5), mouse(Kind::down, MouseButton::left, 300, 400),
                  mouse(Kind::up, MouseButton::left, 300, 400), mouse(Kind::down, MouseButton::right, 1279, 719),
                  mouse(Kind::up, MouseButton::right, 1279, 719), mouse(Kind::down, MouseButton::middle, 5, 6),
                  mouse(Kind::up, MouseButton::middle, 5, 6)},
                 6),
            (std::vector<std::string>{"press 1 at 300,400", "release 1 at 300,400", "press 2 at 1279,719",
                                      "release 2 at 1279,719", "press 4 at 5,6", "release 4 at 5,6"}));
  // The first pointer event posted after Start arrived too: the move, where it was asked for.
  // (The session's warm-up, a motion by nothing, may show as a motion where the pointer was.)
  const auto motions = window.events("motion");
  EXPECT_TRUE(std::any_of(motions.begin(), motions.end(), [](const json &motion) {
    return static_cast<int>(motion.value("x", 0.0)) == 100 && static_cast<int>(motion.value("y", 0.0)) == 200;
  }));

  // Wheel steps: 40 pixels a step; positive dy scrolls up, positive dx scrolls left.
  EXPECT_EQ(post({InjectedEvent::scroll({0, -40, ScrollPhase::changed, {}}),
                  InjectedEvent::scroll({0, 80, ScrollPhase::changed, {}}),
                  InjectedEvent::scroll({40, 0, ScrollPhase::changed, {}})},
                 4),
            (std::vector<std::string>{"wheel 0,-120", "wheel 0,120", "wheel 0,120", "wheel 120,0"}));
}

TEST_F(PortalInputTest, NothingIsPostedBeforeTheSessionStartsOrAfterItCloses) {
  ASSERT_TRUE(window.awaitShown());
  auto device = std::make_unique<PortalInputDevice>(session);
  EXPECT_FALSE(device->trusted());
  sink = std::make_unique<XTestEventSink>(std::move(device));
  std::vector<bool> trust;
  sink->onAccessibilityChange = [&](bool trusted) { trust.push_back(trusted); };
  sink->post({InjectedEvent::key(0, true, {}), InjectedEvent::key(0, false, {})});
  EXPECT_EQ(sink->postedEvents(), 0);

  const auto started = testing::startAndWait(session, PortalSession::Kind::screenAndInput);
  ASSERT_TRUE(started && std::holds_alternative<PortalSession::Started>(*started));
  // Once started, keys arrive. (The first key after Start is the other case's concern: here the
  // key is posted until one arrives, so a slow client on a loaded machine cannot make this fail.)
  // The session's own warm-up (a tap of the left Shift key, X code 50) may reach the window too.
  const auto typed = [&] {
    std::vector<json> keys;
    for (const auto &line : window.events("key"))
      if (line.value("scancode", 0) != 50) keys.push_back(line);
    return keys;
  };
  long posted = 0;
  EXPECT_TRUE(farhand::testing::runUntil(
      [&] {
        sink->post({InjectedEvent::key(2, true, {}), InjectedEvent::key(2, false, {})});
        posted += 2;
        farhand::testing::runUntil([&] { return !typed().empty(); }, 500ms);
        return !typed().empty();
      },
      20s));
  ASSERT_FALSE(typed().empty());
  EXPECT_EQ(typed().front().value("scancode", 0), 40);
  session.close();
  sink->post({InjectedEvent::key(0, true, {})});
  EXPECT_EQ(sink->postedEvents(), posted);
  EXPECT_EQ(trust, (std::vector<bool>{false, true, false}));
  // Nothing of the closed session's key arrived.
  for (const auto &line : window.events("key")) EXPECT_NE(line.value("scancode", 0), 38);
}

// How many times the test portal was asked to Start (how often the system would have asked).
unsigned portalStartCount() {
  QDBusInterface control(QStringLiteral("org.freedesktop.impl.portal.desktop.tamberlowentest"),
                         QStringLiteral("/org/tamberlowen/TestPortal"), QStringLiteral("org.tamberlowen.TestPortal"),
                         QDBusConnection::sessionBus());
  const QDBusReply<uint> reply = control.call(QStringLiteral("StartCount"));
  return reply.isValid() ? reply.value() : 0u;
}

// The session lives in storage the test keeps: once destroyed, its bytes are overwritten and (under
// AddressSanitizer) poisoned, so a step that touched the session after its end reads garbage
// pointers and stops the test, with or without a sanitizer.
TEST(PortalSessionTeardownTest, ASessionDestroyedWhileItsStartWaitsEndsTheStartAsAFailure) {
  struct Case {
    const char *moment;
    bool afterTheSystemAnswered;  // destroyed after Start was answered, else while CreateSession waits
  };
  for (const Case &c : {Case{"while CreateSession waits", false}, Case{"after Start was answered", true}}) {
    SCOPED_TRACE(c.moment);
    farhand::testing::testApplication();
    const unsigned asked = portalStartCount();
    struct Storage {
      alignas(PortalSession) std::byte bytes[sizeof(PortalSession)];
    };
    // A connection of its own per case, as a process of its own has: a new session's handle tokens
    // start again from the first, which a session the portal still holds for the first case keeps.
    const QString connection = QString::fromLatin1(c.moment);
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection);
    ASSERT_TRUE(bus.isConnected());
    auto storage = std::make_unique<Storage>();
    auto *session = new (storage->bytes) PortalSession(bus);
    std::optional<PortalSession::StartResult> result;
    testing::storeStart(session, PortalSession::Kind::screenAndInput, &result);
    ASSERT_FALSE(result) << "the start waits for the portal";
    if (c.afterTheSystemAnswered) {
      // The rest of the start (the PipeWire remote, the devices' warm-up and its wait) is pending.
      ASSERT_TRUE(farhand::testing::runUntil([&] { return portalStartCount() == asked + 1; }, 20s));
      ASSERT_FALSE(result);
    }
    session->~PortalSession();
    std::memset(storage->bytes, 0xa5, sizeof storage->bytes);
    ASAN_POISON_MEMORY_REGION(storage->bytes, sizeof storage->bytes);

    ASSERT_TRUE(farhand::testing::runUntil([&] { return result.has_value(); }, 20s)) << "the start never ended";
    ASSERT_TRUE(std::holds_alternative<PortalSession::StartFailure>(*result));
    EXPECT_EQ(std::get<PortalSession::StartFailure>(*result).kind, PortalSession::StartFailure::Kind::failed);
    // The start ended there: nothing more was asked of the system for the session that went away.
    EXPECT_EQ(portalStartCount(), asked + (c.afterTheSystemAnswered ? 1u : 0u));
    ASAN_UNPOISON_MEMORY_REGION(storage->bytes, sizeof storage->bytes);
    QDBusConnection::disconnectFromBus(connection);
  }
}

}  // namespace
}  // namespace farhand::platform
