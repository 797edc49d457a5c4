// A whole session whose host shares a Wayland desktop: the host fh-session runs on the private
// headless Wayland desktop of tests/support/with-headless-wayland.sh (mutter, PipeWire, the desktop
// portal), the controller fh-session on a private Xvfb display (with-xvfb.sh inside it), and they
// meet through the loopback test service running in this test. The host captures the compositor's
// screen through the portal's ScreenCast stream and posts the controller's input through its
// RemoteDesktop calls; the portal's consent dialog is answered by the test backend
// (tests/support/test-portal-backend.py), since nothing can click it on a headless compositor.
// A full-screen Wayland window of a known colour stands on the host's screen and records what
// reaches it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "QtTestLoop.h"
#include "SessionProcess.h"
#include "TestService.h"
#include "WaylandProbeWindow.h"

namespace {

using namespace std::chrono_literals;
using farhand::testing::runUntil;
using farhand::testing::SessionProcess;
using farhand::testing::WaylandProbeWindow;
using farhand::testservice::TestService;
using nlohmann::json;

constexpr std::chrono::milliseconds liveWithin = 30s;
constexpr std::chrono::milliseconds patience = 20s;

struct Rgb {
  double r = 0;
  double g = 0;
  double b = 0;
};

// Full-range Y'CbCr (BT.601) to RGB.
Rgb rgbOf(const json &sample) {
  const double y = sample.value("y", 0);
  const double cb = sample.value("u", 0) - 128.0;
  const double cr = sample.value("v", 0) - 128.0;
  return {y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb};
}

bool near(const Rgb &seen, const Rgb &wanted) {
  // Video coding moves colours a little.
  return std::abs(seen.r - wanted.r) < 40 && std::abs(seen.g - wanted.g) < 40 && std::abs(seen.b - wanted.b) < 40;
}

TEST(WaylandHostEndToEnd, TheControllerSeesTheHostsWaylandScreenAndItsClickLandsThere) {
  farhand::testing::testApplication();
  const QString controllerDisplay = qEnvironmentVariable("DISPLAY");
  ASSERT_FALSE(controllerDisplay.isEmpty()) << "runs under with-headless-wayland.sh and with-xvfb.sh";
  ASSERT_FALSE(qEnvironmentVariable("WAYLAND_DISPLAY").isEmpty());

  WaylandProbeWindow window(QStringLiteral("#ff0000"));
  ASSERT_TRUE(window.awaitShown());

  TestService service;
  ASSERT_TRUE(service.listen());
  // The host has no X display: it shares the Wayland session.
  SessionProcess host("host", service.port(), {"--pin-loopback", "--unattended"},
                      SessionProcess::Environment{{"DISPLAY", ""}, {"FH_DEBUG", "1"}});
  SessionProcess controller("controller", service.port(), {"--pin-loopback"},
                            SessionProcess::Environment{{"DISPLAY", controllerDisplay}, {"FH_DEBUG", "1"}});
  const auto backend = host.awaitLine([](const json &line) { return line.contains("desktopBackend"); });
  ASSERT_TRUE(backend);
  EXPECT_EQ(backend->value("desktopBackend", ""), "Wayland (desktop portal)");
  EXPECT_EQ(backend->value("permissionNotice", ""),
            "The system asks for permission to share this computer's screen and to control it when a session "
            "starts.");
  ASSERT_TRUE(host.await("event", "authenticated"));
  ASSERT_TRUE(controller.await("event", "authenticated"));
  const auto id = host.ask("print-device-id");
  const auto code = host.ask("print-access-code");
  ASSERT_TRUE(id && code);

  controller.send("connect " + id->at("deviceID").get<std::string>() + " " + code->at("accessCode").get<std::string>());
  ASSERT_TRUE(host.await("phase", "live", 0, liveWithin));
  ASSERT_TRUE(controller.await("phase", "live", 0, liveWithin));

  // The host's capture starts once the system's session has (the first try waits for it).
  EXPECT_TRUE(runUntil(
      [&] {
        const auto state = host.lastProperty("captureState");
        return state && state->dump().find("running") != std::string::npos;
      },
      liveWithin))
      << "the host's capture state stayed " << host.lastProperty("captureState").value_or("none").dump();
  EXPECT_TRUE(runUntil([&] { return controller.lastProperty("hasRemoteVideo") == json(true); }, patience));
  EXPECT_TRUE(runUntil(
      [&] {
        const auto display = controller.lastProperty("remoteDisplay");
        return display && display->is_object() && display->value("w", 0) == 1280 && display->value("h", 0) == 720;
      },
      patience))
      << "the controller was told " << controller.lastProperty("remoteDisplay").value_or("nothing").dump();

  // The controller's picture is the host's red window.
  std::optional<json> sample;
  EXPECT_TRUE(runUntil(
      [&] {
        sample = controller.ask("sample-remote-pixel 0.5 0.5", 2s);
        return sample && sample->value("reply", "") == "sample-remote-pixel" && near(rgbOf(*sample), {255, 0, 0});
      },
      patience))
      << "the controller's picture at its middle: " << (sample ? sample->dump() : "no answer");

  // The pointer moves to a quarter of the width and half the height (as the controller's pointer
  // does before it clicks), and a click there lands there on the host's window. (A Qt client on
  // Wayland can lose a press that comes in the same instant as the pointer's entry.)
  const auto beforeMove = window.lines.size();
  ASSERT_TRUE(controller.ask("move 0.25 0.5"));
  ASSERT_TRUE(window.awaitLine(
      [](const json &line) {
        return line.is_object() && line.value("event", "") == "motion" && static_cast<int>(line.value("x", 0.0)) == 320 &&
               static_cast<int>(line.value("y", 0.0)) == 360;
      },
      beforeMove))
      << "the pointer did not reach the host's window";
  const auto before = window.lines.size();
  ASSERT_TRUE(controller.ask("click 0.25 0.5"));
  const auto released = window.awaitLine(
      [](const json &line) { return line.is_object() && line.value("event", "") == "release"; }, before);
  ASSERT_TRUE(released) << "no click reached the host's window; the host said:\n" << [&] {
    std::string said;
    for (const auto &line : host.lines)
      if (line.contains("event") || line.value("property", "") == "canInjectInput") said += line.dump() + "\n";
    return said;
  }();
  const auto presses = window.events("press", before);
  ASSERT_EQ(presses.size(), 1u) << [&] {
    std::string seen;
    for (std::size_t i = before; i < window.lines.size(); ++i) seen += window.lines[i].dump() + "\n";
    return seen;
  }();
  for (const auto &button : {presses[0], *released}) {
    EXPECT_EQ(button.value("button", 0), 1);
    EXPECT_EQ(static_cast<int>(button.value("x", 0.0)), 320);
    EXPECT_EQ(static_cast<int>(button.value("y", 0.0)), 360);
  }

  // A key typed on the controller (its code for "a") reaches the host's window.
  const auto beforeKey = window.lines.size();
  ASSERT_TRUE(controller.ask("key 0"));
  ASSERT_TRUE(window.awaitLine(
      [](const json &line) { return line.is_object() && line.value("event", "") == "key" && !line.value("press", true); },
      beforeKey));
  const auto keys = window.events("key", beforeKey);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].value("scancode", 0), 38);
  EXPECT_TRUE(keys[0].value("press", false));

  // A change of the host's screen reaches the controller.
  window.send("colour #0000ff");
  EXPECT_TRUE(runUntil(
      [&] {
        sample = controller.ask("sample-remote-pixel 0.5 0.5", 2s);
        return sample && sample->value("reply", "") == "sample-remote-pixel" && near(rgbOf(*sample), {0, 0, 255});
      },
      patience))
      << "the controller's picture at its middle: " << (sample ? sample->dump() : "no answer");
}

}  // namespace
