// A host that stops answering for 12 s under a live session (SIGSTOP, then SIGCONT), with a local
// TURN server (coturn) handed out by the loopback test service: the controller's ICE fails while
// the host is stopped, it restarts ICE relay-only, and once the host runs again the session must
// be live again over the relay, with pictures moving. Both processes are fh-session, headless
// (the host streams its test picture), with diagnostics on.
//
// Each stall is checked the same way: both sides live again with their data channels open within
// a bound of the SIGCONT (a correctness bound: the restart made while the host was stopped is
// what brings the session back, not a later retry or the failure grace), the controller's picture
// moving on, and the controller's statistics naming a relayed candidate at its end of the path.
// The stalls come in first sessions between fresh processes and in later sessions between the same
// two processes, one of them right after a session whose host was stopped only 3 s.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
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
// The host stops long enough for the controller's ICE to fail (consent checks give up about 6 s
// after the peer stopped answering) and to restart relay-only while it is still stopped.
constexpr auto longStall = 12s;
constexpr auto shortStall = 3s;
// Both sides are live again this soon after the host continues.
constexpr auto rescuedWithin = 5s;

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

class RelayRescue : public ::testing::Test {
 protected:
  void SetUp() override {
    farhand::testing::testApplication();
    ASSERT_TRUE(turn.running()) << "coturn's turnserver did not start (package coturn)";
    service.setTurnServers({turn.spec()});
    ASSERT_TRUE(service.listen());
  }

  // Two fresh processes, signed in; the host's Device ID and access code.
  void startProcesses() {
    controller.reset();
    host.reset();
    // Headless: no X display or Wayland session of the test's environment is used.
    const SessionProcess::Environment environment{
        {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"XDG_SESSION_TYPE", ""}, {"FH_DEBUG", "1"}};
    host.emplace("host", service.port(), QStringList{"--pin-loopback", "--unattended", "--synthetic"}, environment);
    controller.emplace("controller", service.port(), QStringList{"--pin-loopback"}, environment);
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

  // The host stops for `length` under the live session and continues; `rescued` says whether the
  // controller's ICE failed meanwhile, which a long stall makes happen.
  void stallHost(std::chrono::milliseconds length, bool rescued) {
    const auto hostFrom = host->lines.size();
    const auto controllerFrom = controller->lines.size();
    {
      Stopped stopped(static_cast<pid_t>(host->processId()));
      ASSERT_TRUE(stopped.ok());
      hold(length);
    }
    const auto continuedAt = std::chrono::steady_clock::now();
    const bool live = runUntil([&] { return liveWithChannels(*host) && liveWithChannels(*controller); }, rescuedWithin);
    const auto liveAfter =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - continuedAt);
    EXPECT_TRUE(live) << "not live again within " << rescuedWithin.count() << " s of SIGCONT (host phase "
                      << host->lastProperty("phase").value_or(json()).dump() << ", controller phase "
                      << controller->lastProperty("phase").value_or(json()).dump() << ")";
    if (rescued) {
      // The controller restarted relay-only while the host was stopped, the host answered that
      // restart once it ran again, and the controller installed the answer.
      const auto restart = controller->awaitLine(
          [](const json &line) { return line.value("event", "") == "iceRestartStarted"; }, controllerFrom, 1s);
      ASSERT_TRUE(restart) << "the controller did not restart ICE";
      EXPECT_EQ(restart->value("relayOnly", false), true) << restart->dump();
      const auto offer = host->awaitLine(
          [](const json &line) { return line.value("event", "") == "remoteDescription" && line.value("restart", false); },
          hostFrom, 1s);
      EXPECT_TRUE(offer) << "the host installed no restart offer";
      const auto answer = controller->awaitLine(
          [](const json &line) { return line.value("event", "") == "remoteDescription" && line.value("restart", false); },
          controllerFrom, 1s);
      EXPECT_TRUE(answer) << "the controller installed no restart answer";
    }
    if (!live) return;
    std::cerr << "live again " << liveAfter.count() << " ms after SIGCONT\n";
    EXPECT_TRUE(picturesMove()) << "the picture does not move after the stall";
    const auto path = controller->ask("print-ice-path");
    ASSERT_TRUE(path);
    if (rescued) {
      EXPECT_EQ(path->value("localCandidateType", ""), "relay") << path->dump();
      EXPECT_EQ(path->value("selected", false), true) << path->dump();
      EXPECT_GT(path->value("bytesReceived", std::int64_t{0}), 0) << path->dump();
    }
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

  TurnServer turn;
  TestService service;
  std::optional<SessionProcess> host;
  std::optional<SessionProcess> controller;
  std::string hostID;
  std::string accessCode;
};

// Three first sessions, each between two fresh processes.
TEST_F(RelayRescue, AFirstSessionBetweenFreshProcessesComesBackOverTheRelayAfterA12SecondStall) {
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("fresh processes, round " + std::to_string(round));
    ASSERT_NO_FATAL_FAILURE(startProcesses());
    ASSERT_NO_FATAL_FAILURE(connectAndAwaitPicture());
    ASSERT_NO_FATAL_FAILURE(stallHost(longStall, true));
    ASSERT_NO_FATAL_FAILURE(disconnect());
  }
}

// Six later sessions between the same two processes, the second after a session whose host was
// stopped only 3 s (which the session rides out without a restart).
TEST_F(RelayRescue, LaterSessionsBetweenTheSameProcessesComeBackOverTheRelayAfter12SecondStalls) {
  ASSERT_NO_FATAL_FAILURE(startProcesses());
  ASSERT_NO_FATAL_FAILURE(connectAndAwaitPicture());
  ASSERT_NO_FATAL_FAILURE(stallHost(longStall, true));
  ASSERT_NO_FATAL_FAILURE(disconnect());
  {
    SCOPED_TRACE("a 3 s stall");
    ASSERT_NO_FATAL_FAILURE(connectAndAwaitPicture());
    ASSERT_NO_FATAL_FAILURE(stallHost(shortStall, false));
    ASSERT_NO_FATAL_FAILURE(disconnect());
  }
  for (int session = 3; session <= 7; ++session) {
    SCOPED_TRACE("session " + std::to_string(session) + " between the same processes");
    ASSERT_NO_FATAL_FAILURE(connectAndAwaitPicture());
    ASSERT_NO_FATAL_FAILURE(stallHost(longStall, true));
    ASSERT_NO_FATAL_FAILURE(disconnect());
  }
}

}  // namespace
