// A host that stops answering under a live session (SIGSTOP, then SIGCONT after a while), as a
// computer whose network drops out or that sleeps for a moment does. Both processes are fh-session,
// headless (the host streams its test picture), with diagnostics on.
//
// Once the controller's consent checks go unanswered (4 to 10 s after the host stopped) its ICE is
// "disconnected" and, after the restart delay, it restarts ICE while the host is still stopped; the
// host answers that restart when it runs again. Each stall is checked the same way: both sides live
// again with their data channels open within a bound of the SIGCONT (a correctness bound: the
// restart made while the host was stopped is what brings the session back, not a second restart or
// the failure grace), and the controller's picture moving on.
//
// The paths: direct with no relay offered (the service sends no TURN server); direct with a relay
// (coturn) offered; and relayed only, where the controller is limited to relay candidates by its
// ICE policy, so that nothing but the relay can carry the session back, and the controller's end of
// the restored path must be a relayed candidate.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "QtTestLoop.h"
#include "SessionProcess.h"
#include "TestService.h"
#include "TurnServer.h"

namespace {

using namespace std::chrono_literals;
using farhand::testing::runUntil;
using farhand::testing::SessionProcess;
using farhand::testing::TurnServer;
using farhand::testservice::TestService;
using nlohmann::json;

// Generous: both processes encode and decode video on a loaded machine.
constexpr auto liveWithin = 30s;
constexpr auto patience = 20s;
// A stall this long outlasts the consent lifetime (10 s after the last answer), so the controller
// restarts ICE while the host is stopped.
constexpr auto longStall = 12s;
constexpr auto shortStall = 3s;
constexpr auto longestStall = 25s;
// Both sides are live again this soon after the host continues: before a second restart or the
// outage's deadline could act.
constexpr auto backWithin = 15s;

enum class Path { directWithoutRelay, directWithRelayOffered, relayOnly };

// Stops a process and continues it when it goes out of scope, whatever the test did meanwhile.
class Stopped {
 public:
  explicit Stopped(pid_t pid) : pid_(pid) { stopped_ = ::kill(pid_, SIGSTOP) == 0; }
  ~Stopped() { resume(); }
  Stopped(const Stopped &) = delete;
  Stopped &operator=(const Stopped &) = delete;
  bool ok() const { return stopped_; }
  void resume() {
    if (stopped_) ::kill(pid_, SIGCONT);
    stopped_ = false;
  }

 private:
  pid_t pid_;
  bool stopped_ = false;
};

// Waits `length` while the Qt event loop runs (the processes' output keeps being read).
void hold(std::chrono::milliseconds length) {
  const auto until = std::chrono::steady_clock::now() + length;
  runUntil([&] { return std::chrono::steady_clock::now() >= until; }, length + 1s);
}

bool isEvent(const json &line, const char *name) { return line.value("event", "") == name; }

class HostStall : public ::testing::Test {
 protected:
  void SetUp() override { farhand::testing::testApplication(); }

  // The service (with coturn on the paths that offer a relay) and two fresh processes, signed in;
  // the host's Device ID and access code.
  void startProcesses(Path chosen) {
    path = chosen;
    if (path != Path::directWithoutRelay) {
      turn.emplace();
      ASSERT_TRUE(turn->running()) << "coturn's turnserver did not start (package coturn)";
      service.setTurnServers({turn->spec()});
    }
    ASSERT_TRUE(service.listen());
    // Headless: no X display or Wayland session of the test's environment is used.
    const SessionProcess::Environment environment{
        {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"XDG_SESSION_TYPE", ""}, {"FH_DEBUG", "1"}};
    QStringList controllerArguments{"--pin-loopback"};
    if (path == Path::relayOnly) controllerArguments << "--relay-only";
    host.emplace("host", service.port(), QStringList{"--pin-loopback", "--unattended", "--synthetic"}, environment);
    controller.emplace("controller", service.port(), controllerArguments, environment);
    ASSERT_TRUE(host->await("event", "authenticated"));
    ASSERT_TRUE(controller->await("event", "authenticated"));
    const auto id = host->ask("print-device-id");
    const auto code = host->ask("print-access-code");
    ASSERT_TRUE(id && code);
    hostID = id->at("deviceID").get<std::string>();
    accessCode = code->at("accessCode").get<std::string>();
  }

  static bool liveWithChannels(const SessionProcess &side) {
    return side.lastProperty("phase") == json("live") && side.lastProperty("dataChannelsOpen") == json(true);
  }

  // The controller connects; both sides live with their channels open and the picture arriving.
  void connectAndAwaitPicture() {
    const auto from = controller->lines.size();
    controller->send("connect " + hostID + " " + accessCode);
    ASSERT_TRUE(controller->await("phase", "live", from, liveWithin)) << "the session did not go live";
    ASSERT_TRUE(runUntil([&] { return liveWithChannels(*host) && liveWithChannels(*controller); }, patience));
    ASSERT_TRUE(picturesMove()) << "no picture arrived";
  }

  // The number of frames the controller decoded so far, once it has one.
  std::optional<std::int64_t> framesDecoded() {
    const auto sample = controller->ask("sample-remote-pixel 0.5 0.5");
    if (!sample || sample->value("reply", "") != "sample-remote-pixel") return std::nullopt;
    return sample->value("frames", std::int64_t{0});
  }
  // Whether the controller decodes new frames: two samples, the second counting more.
  bool picturesMove() {
    std::optional<std::int64_t> first;
    if (!runUntil([&] { return (first = framesDecoded()).has_value(); }, patience)) return false;
    return runUntil(
        [&] {
          const auto now = framesDecoded();
          return now && *now > *first;
        },
        patience);
  }

  // The host stops for `length` under the live session and continues. The session must be live
  // again with its channels open on both sides within the bound, and its picture moving. A stall
  // that took the controller's path down (consent lost: ICE "disconnected", never "failed") must
  // have been mended by the controller's ICE restart, with the path's candidate policy, which the
  // host answered once it ran again; the longest stall always does.
  void stallHost(std::chrono::milliseconds length) {
    const auto hostFrom = host->lines.size();
    const auto controllerFrom = controller->lines.size();
    {
      Stopped stopped(static_cast<pid_t>(host->processId()));
      ASSERT_TRUE(stopped.ok());
      hold(length);
    }
    const auto continuedAt = std::chrono::steady_clock::now();
    const auto lineAfter = [&](std::size_t from, const std::function<bool(const json &)> &matches) {
      std::optional<std::size_t> found;
      for (std::size_t i = from; i < controller->lines.size() && !found; ++i)
        if (matches(controller->lines[i])) found = i;
      return found;
    };
    const auto disconnected = [](const json &line) {
      return isEvent(line, "ice") && line.value("state", "") == "disconnected";
    };
    const auto restarted = [](const json &line) { return isEvent(line, "iceRestartStarted"); };
    const auto upAgain = [](const json &line) {
      return isEvent(line, "ice") && (line.value("state", "") == "connected" || line.value("state", "") == "completed");
    };
    // Live again: both sides live with their channels open, and a controller whose path went down
    // has restarted and is up again since.
    const bool live = runUntil(
        [&] {
          if (!liveWithChannels(*host) || !liveWithChannels(*controller)) return false;
          const auto down = lineAfter(controllerFrom, disconnected);
          if (!down) return true;
          const auto restart = lineAfter(*down, restarted);
          return restart && lineAfter(*restart, upAgain);
        },
        backWithin);
    const auto liveAfter =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - continuedAt);
    ASSERT_TRUE(live) << "not live again within " << backWithin.count() << " s of SIGCONT (host phase "
                      << host->lastProperty("phase").value_or(json()).dump() << ", controller phase "
                      << controller->lastProperty("phase").value_or(json()).dump() << ")";
    const bool restartedThisTime = lineAfter(controllerFrom, restarted).has_value();
    std::cerr << "live again " << liveAfter.count() << " ms after SIGCONT (a " << length.count() << " ms stall, "
              << (restartedThisTime ? "restarted" : "no restart") << ")\n";
    for (std::size_t i = controllerFrom; i < controller->lines.size(); ++i) {
      const json &line = controller->lines[i];
      EXPECT_FALSE(isEvent(line, "ice") && line.value("state", "") == "failed") << "ICE failed: " << line.dump();
    }
    if (length >= longestStall) {
      EXPECT_TRUE(restartedThisTime) << "the controller's path never went down";
    }
    if (restartedThisTime) {
      const auto restart = controller->lines[*lineAfter(controllerFrom, restarted)];
      EXPECT_EQ(restart.value("relayOnly", false), path == Path::relayOnly) << restart.dump();
      EXPECT_TRUE(lineAfter(controllerFrom, disconnected)) << "the controller restarted without an outage";
      EXPECT_TRUE(host->awaitLine(
          [](const json &line) { return isEvent(line, "remoteDescription") && line.value("restart", false); },
          hostFrom, 1s))
          << "the host installed no restart offer";
      // Its line may come a moment after the path is up: the answer's installation ends on its own.
      EXPECT_TRUE(controller->awaitLine(
          [](const json &line) { return isEvent(line, "remoteDescription") && line.value("restart", false); },
          controllerFrom, patience))
          << "the controller installed no restart answer";
    }
    EXPECT_TRUE(picturesMove()) << "the picture does not move after the stall";
    const auto icePath = controller->ask("print-ice-path");
    ASSERT_TRUE(icePath);
    EXPECT_EQ(icePath->value("selected", false), true) << icePath->dump();
    EXPECT_GT(icePath->value("bytesReceived", std::int64_t{0}), 0) << icePath->dump();
    if (path == Path::relayOnly) {
      EXPECT_EQ(icePath->value("localCandidateType", ""), "relay") << icePath->dump();
    }
  }

  // A session with five 12 s stalls in a row, each back before the next, then ended.
  void fiveStallsInOneSession() {
    ASSERT_NO_FATAL_FAILURE(connectAndAwaitPicture());
    for (int stall = 1; stall <= 5; ++stall) {
      SCOPED_TRACE("stall " + std::to_string(stall));
      ASSERT_NO_FATAL_FAILURE(stallHost(longStall));
    }
    ASSERT_NO_FATAL_FAILURE(disconnect());
  }

  // The controller ends the session; both sides closed.
  void disconnect() {
    const auto hostFrom = host->lines.size();
    const auto controllerFrom = controller->lines.size();
    controller->send("disconnect");
    const auto closed = [](const json &line) {
      return line.value("property", "") == "phase" && line.value("value", "").rfind("closed", 0) == 0;
    };
    ASSERT_TRUE(controller->awaitLine(closed, controllerFrom, patience));
    ASSERT_TRUE(host->awaitLine(closed, hostFrom, patience));
  }

  void TearDown() override {
    if (!HasFailure()) return;
    for (const auto &[who, side] : {std::pair{"host", &host}, std::pair{"controller", &controller}}) {
      if (!*side) continue;
      std::istringstream lines((*side)->standardOutput);
      for (std::string line; std::getline(lines, line);)
        if (line.find("accessCode") == std::string::npos) std::cerr << who << ": " << line << "\n";
    }
  }

  Path path = Path::directWithoutRelay;
  std::optional<TurnServer> turn;
  TestService service;
  std::optional<SessionProcess> host;
  std::optional<SessionProcess> controller;
  std::string hostID;
  std::string accessCode;
};

// Without a relay: stalls of 3, 12 and 25 s, each in a session of its own between fresh processes.
class HostStallWithoutARelay : public HostStall, public ::testing::WithParamInterface<std::chrono::seconds> {};

TEST_P(HostStallWithoutARelay, TheSessionComesBackLiveWithPicturesMoving) {
  ASSERT_NO_FATAL_FAILURE(startProcesses(Path::directWithoutRelay));
  ASSERT_NO_FATAL_FAILURE(connectAndAwaitPicture());
  ASSERT_NO_FATAL_FAILURE(stallHost(GetParam()));
  ASSERT_NO_FATAL_FAILURE(disconnect());
}

INSTANTIATE_TEST_SUITE_P(Stalls, HostStallWithoutARelay, ::testing::Values(shortStall, longStall, longestStall),
                         [](const auto &stall) { return std::to_string(stall.param.count()) + "s"; });

// Five 12 s stalls in a row in one session: each outage gets its own restart.
TEST_F(HostStall, FiveStallsInOneSessionWithoutARelayEachComeBack) {
  ASSERT_NO_FATAL_FAILURE(startProcesses(Path::directWithoutRelay));
  ASSERT_NO_FATAL_FAILURE(fiveStallsInOneSession());
}

TEST_F(HostStall, FiveStallsInOneSessionWithARelayOfferedEachComeBack) {
  ASSERT_NO_FATAL_FAILURE(startProcesses(Path::directWithRelayOffered));
  ASSERT_NO_FATAL_FAILURE(fiveStallsInOneSession());
}

// Relayed only: three first sessions between fresh processes, then later sessions between the same
// two processes (one of them with a 3 s stall the session rides out), and five stalls in one session.
TEST_F(HostStall, FirstSessionsBetweenFreshProcessesComeBackOverTheRelay) {
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("fresh processes, round " + std::to_string(round));
    controller.reset();
    host.reset();
    ASSERT_NO_FATAL_FAILURE(startProcesses(Path::relayOnly));
    ASSERT_NO_FATAL_FAILURE(connectAndAwaitPicture());
    ASSERT_NO_FATAL_FAILURE(stallHost(longStall));
    ASSERT_NO_FATAL_FAILURE(disconnect());
  }
}

TEST_F(HostStall, LaterSessionsAndLaterStallsBetweenTheSameProcessesComeBackOverTheRelay) {
  ASSERT_NO_FATAL_FAILURE(startProcesses(Path::relayOnly));
  ASSERT_NO_FATAL_FAILURE(connectAndAwaitPicture());
  ASSERT_NO_FATAL_FAILURE(stallHost(longStall));
  ASSERT_NO_FATAL_FAILURE(disconnect());
  {
    SCOPED_TRACE("a 3 s stall");
    ASSERT_NO_FATAL_FAILURE(connectAndAwaitPicture());
    ASSERT_NO_FATAL_FAILURE(stallHost(shortStall));
    ASSERT_NO_FATAL_FAILURE(disconnect());
  }
  SCOPED_TRACE("five stalls in one later session");
  ASSERT_NO_FATAL_FAILURE(fiveStallsInOneSession());
}

}  // namespace
