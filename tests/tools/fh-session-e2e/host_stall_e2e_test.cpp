// A host that stops answering under a live session (SIGSTOP, then SIGCONT after a while), as a
// computer whose network drops out or that sleeps for a moment does; a relay that stops the same
// way under a session relayed only; and a host that is killed. Both processes are fh-session,
// headless (the host streams its test picture), with diagnostics on.
//
// Once the controller's consent checks go unanswered (4 to 10 s after the host stopped) its ICE is
// "disconnected" and, after the restart delay, it restarts ICE while the host is still stopped. A
// restart that has not brought a path up is carried out again (when the other computer is back
// after it was seen gone, and at the latest some seconds later), so the host answers one of them
// once it runs again, however long it was stopped. Each stall is checked the same way: both sides
// live again with their data channels open within a bound of the SIGCONT (a correctness bound: the
// retry bound of the restarts plus time to connect), and the controller's picture moving on. An
// outage longer than the outage deadline (30 s) is reported ICE "failed" there and the session
// then switches to the relays, when there are any, and starts its failure grace; one shorter never
// is. A host that never comes back ends the session at the outage deadline plus the failure grace
// after its outage began.
//
// A controller limited to relays with none offered says so at once, with no stall.
//
// The paths: direct with no relay offered (the service sends no TURN server); direct with a relay
// (coturn) offered; direct with a relay offered that cannot be reached (a TURN server named at a
// loopback port where nothing answers, as a relay behind a firewall or down for good), where the
// session must come back over the direct path even after it switched to the relays at the outage
// deadline; and relayed only, where the controller is limited to relay candidates by its ICE
// policy, so that nothing but the relay can carry the session back, and the controller's end of the
// restored path must be a relayed candidate.
//
// A host back from a stall of any length makes nothing of it an error: an answer it could not send
// because its signalling was not up yet is expected there (the controller's next restart brings a
// fresh offer), so it logs no ERROR line for it and its lastError stays empty.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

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
// Stalls past the outage deadline: the outage of a 40 s one (it begins 4 to 10 s after the stop)
// may end just before the deadline or pass it; a minute's always passes it.
constexpr auto stallPastTheDeadline = 40s;
constexpr auto minuteStall = 60s;
// A stall this long always takes the controller's path down, so it is mended by a restart.
constexpr auto surelyDown = 20s;
// The session's outage deadline (the default): an outage shorter than this is never reported
// ICE "failed".
constexpr auto outageDeadline = 30s;
// Both sides are live again this soon after the host (or the relay) continues: the longest wait
// for a restart that is carried out again (10 s) and time to connect.
constexpr auto backWithin = 15s;

enum class Stalled { host, relay };

enum class Path { directWithoutRelay, directWithRelayOffered, directWithUnreachableRelay, relayOnly };

// A loopback UDP port that is bound and never read: a TURN server named there never answers (no
// "port unreachable" either), as a relay behind a firewall or one down for good. The port stays
// bound until this goes out of scope, so no other process can take it meanwhile.
class SilentUDPPort {
 public:
  SilentUDPPort() : socket_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    if (socket_ < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(socket_, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
        ::getsockname(socket_, reinterpret_cast<sockaddr *>(&address), &length) == 0)
      port_ = ntohs(address.sin_port);
  }
  ~SilentUDPPort() {
    if (socket_ >= 0) ::close(socket_);
  }
  SilentUDPPort(const SilentUDPPort &) = delete;
  SilentUDPPort &operator=(const SilentUDPPort &) = delete;
  // 0 when no port could be bound.
  std::uint16_t port() const { return port_; }
  // A relay with credentials at this port, as the service offers one.
  farhand::ICEServerSpec relay() const {
    return {{"turn:127.0.0.1:" + std::to_string(port_) + "?transport=udp"}, "e2e-unreachable", "no-one-checks-this",
            std::nullopt};
  }

 private:
  int socket_;
  std::uint16_t port_ = 0;
};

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
  void startProcesses(Path chosen, const QStringList &moreControllerArguments = {},
                      const QStringList &moreHostArguments = {}) {
    path = chosen;
    if (path == Path::directWithUnreachableRelay) {
      unreachableRelay.emplace();
      ASSERT_NE(unreachableRelay->port(), 0) << "no loopback UDP port could be bound";
      service.setTurnServers({unreachableRelay->relay()});
    } else if (path != Path::directWithoutRelay) {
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
    host.emplace("host", service.port(),
                 QStringList{"--pin-loopback", "--unattended", "--synthetic"} + moreHostArguments, environment);
    controller.emplace("controller", service.port(), controllerArguments + moreControllerArguments, environment);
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

  static bool iceIs(const json &line, const char *state) {
    return isEvent(line, "ice") && line.value("state", "") == state;
  }
  static bool closedPhase(const json &line) {
    return line.value("property", "") == "phase" && line.value("value", "").rfind("closed", 0) == 0;
  }

  // The host (or the relay) stops for `length` under the live session and continues. The session
  // must be live again with its channels open on both sides within the bound, and its picture
  // moving. A stall that took the controller's path down (consent lost: ICE "disconnected") must
  // have been mended by the controller's ICE restarts, which the host answered once it (or the
  // relay) ran again; a stall of 20 s or more always does. Every restart goes out with the policy
  // in force: relayed only on that path, all candidates without a relay, and on the path with a
  // relay offered, all candidates until ICE "failed" (only an outage past the deadline is), relayed
  // only after it; a path restored after that runs through the relay. With a relay offered that
  // cannot be reached, the switch to the relays still comes at the deadline, but the restart that
  // brings the path back keeps every candidate and the path is direct. A stopped host logs no ERROR
  // for an answer it could not send and leaves its lastError empty.
  void stall(Stalled what, std::chrono::milliseconds length) {
    const auto hostFrom = host->lines.size();
    const auto hostErrorFrom = host->standardError.size();
    const auto controllerFrom = controller->lines.size();
    if (what == Stalled::host) {
      Stopped stopped(static_cast<pid_t>(host->processId()));
      ASSERT_TRUE(stopped.ok());
      hold(length);
    } else {
      ASSERT_TRUE(turn && turn->stop());
      hold(length);
      turn->resume();
    }
    const auto continuedAt = std::chrono::steady_clock::now();
    const auto lineAfter = [&](std::size_t from, const std::function<bool(const json &)> &matches) {
      std::optional<std::size_t> found;
      for (std::size_t i = from; i < controller->lines.size() && !found; ++i)
        if (matches(controller->lines[i])) found = i;
      return found;
    };
    const auto disconnected = [](const json &line) { return iceIs(line, "disconnected"); };
    const auto restarted = [](const json &line) { return isEvent(line, "iceRestartStarted"); };
    const auto upAgain = [](const json &line) { return iceIs(line, "connected") || iceIs(line, "completed"); };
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
    const auto failed = lineAfter(controllerFrom, [](const json &line) { return iceIs(line, "failed"); });
    std::vector<json> restarts;
    for (std::size_t i = controllerFrom; i < controller->lines.size(); ++i)
      if (restarted(controller->lines[i])) restarts.push_back(controller->lines[i]);
    const char *whose = what == Stalled::host ? "host" : "relay";
    ASSERT_TRUE(live) << "not live again within " << backWithin.count() << " s of the " << whose
                      << "'s SIGCONT (host phase " << host->lastProperty("phase").value_or(json()).dump()
                      << ", controller phase " << controller->lastProperty("phase").value_or(json()).dump() << ", "
                      << restarts.size() << " restarts)";
    std::cerr << "live again " << liveAfter.count() << " ms after SIGCONT (a " << length.count() << " ms " << whose
              << " stall, path " << pathName() << ", " << restarts.size() << " restarts, "
              << (failed ? "ICE failed" : "ICE never failed") << ")\n";
    if (length < outageDeadline) {
      EXPECT_FALSE(failed) << "ICE failed inside the outage deadline: " << controller->lines[*failed].dump();
    }
    if (length >= surelyDown) {
      EXPECT_FALSE(restarts.empty()) << "the controller's path never went down";
    }
    if (path == Path::directWithUnreachableRelay) {
      ASSERT_NO_FATAL_FAILURE(expectDirectRestartAfterRelaysOnly(controllerFrom, failed));
    } else {
      for (std::size_t i = controllerFrom; i < controller->lines.size(); ++i) {
        const json &line = controller->lines[i];
        if (!restarted(line)) continue;
        const bool relayedOnly =
            path == Path::relayOnly || (path == Path::directWithRelayOffered && failed && i > *failed);
        EXPECT_EQ(line.value("relayOnly", !relayedOnly), relayedOnly) << "restart after line " << i << ": " << line;
      }
    }
    if (what == Stalled::host) expectNoErrorOnTheHost(hostFrom, hostErrorFrom);
    if (!restarts.empty()) {
      EXPECT_TRUE(lineAfter(controllerFrom, disconnected)) << "the controller restarted without an outage";
      EXPECT_TRUE(host->awaitLine(
          [](const json &line) { return isEvent(line, "remoteDescription") && line.value("restart", false); }, hostFrom,
          1s))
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
    if (path == Path::relayOnly || (path == Path::directWithRelayOffered && failed)) {
      EXPECT_EQ(icePath->value("localCandidateType", ""), "relay") << icePath->dump();
    }
    if (path == Path::directWithUnreachableRelay) {
      EXPECT_NE(icePath->value("localCandidateType", "relay"), "relay") << icePath->dump();
      EXPECT_NE(icePath->value("remoteCandidateType", "relay"), "relay") << icePath->dump();
    }
  }

  // With a relay that cannot be reached: an outage past the deadline (ICE "failed") had a restart
  // over the relays only, as the session's switch to the relays at the deadline asks (at the
  // deadline, or from the outage's first restart once an earlier outage made the switch); the
  // restart after which the path came up again kept every candidate (it could have come up over
  // nothing else).
  void expectDirectRestartAfterRelaysOnly(std::size_t controllerFrom, std::optional<std::size_t> failed) const {
    std::optional<std::size_t> upAt;
    std::optional<std::size_t> lastRestart;
    bool overRelaysOnly = false;
    for (std::size_t i = controllerFrom; i < controller->lines.size() && !upAt; ++i) {
      const json &line = controller->lines[i];
      if (isEvent(line, "iceRestartStarted")) {
        lastRestart = i;
        if (line.value("relayOnly", false)) overRelaysOnly = true;
      } else if (lastRestart && (iceIs(line, "connected") || iceIs(line, "completed"))) {
        upAt = i;
      }
    }
    ASSERT_TRUE(upAt) << "the path did not come up again after a restart";
    EXPECT_FALSE(controller->lines[*lastRestart].value("relayOnly", true))
        << "the restart that brought the path back: " << controller->lines[*lastRestart].dump();
    if (failed) {
      EXPECT_TRUE(overRelaysOnly) << "no restart over the relays only in an outage past the deadline";
    }
  }

  // The host logged no ERROR line for an answer it could not send, and set no lastError, since the
  // stall began.
  void expectNoErrorOnTheHost(std::size_t hostFrom, std::size_t hostErrorFrom) const {
    std::istringstream logged(host->standardError.substr(hostErrorFrom));
    for (std::string line; std::getline(logged, line);)
      EXPECT_EQ(line.find("ERROR remote offer failed"), std::string::npos) << "the host logged: " << line;
    for (std::size_t i = hostFrom; i < host->lines.size(); ++i) {
      const json &line = host->lines[i];
      if (line.value("property", "") == "lastError") {
        EXPECT_TRUE(line.at("value").is_null()) << "the host's lastError: " << line.dump();
      }
    }
  }
  void stallHost(std::chrono::milliseconds length) { stall(Stalled::host, length); }

  const char *pathName() const {
    switch (path) {
      case Path::directWithoutRelay:
        return "direct without a relay";
      case Path::directWithRelayOffered:
        return "direct with a relay offered";
      case Path::directWithUnreachableRelay:
        return "direct with an unreachable relay offered";
      case Path::relayOnly:
        return "relayed only";
    }
    return "";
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
    ASSERT_TRUE(controller->awaitLine(closedPhase, controllerFrom, patience));
    ASSERT_TRUE(host->awaitLine(closedPhase, hostFrom, patience));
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
  std::optional<SilentUDPPort> unreachableRelay;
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

// Past the outage deadline, without a relay: a stall of 40 s and then one of 60 s in one session.
// Without a relay the session keeps every candidate when it switches to the relays at the deadline.
TEST_F(HostStall, StallsOf40And60SecondsInOneSessionWithoutARelayEachComeBack) {
  ASSERT_NO_FATAL_FAILURE(startProcesses(Path::directWithoutRelay));
  ASSERT_NO_FATAL_FAILURE(connectAndAwaitPicture());
  {
    SCOPED_TRACE("a 40 s stall");
    ASSERT_NO_FATAL_FAILURE(stallHost(stallPastTheDeadline));
  }
  {
    SCOPED_TRACE("a 60 s stall");
    ASSERT_NO_FATAL_FAILURE(stallHost(minuteStall));
  }
  ASSERT_NO_FATAL_FAILURE(disconnect());
}

// A minute with a relay offered: past the deadline the session switches to the relay and comes back
// through it.
TEST_F(HostStall, AStallOf60SecondsWithARelayOfferedComesBackOverTheRelay) {
  ASSERT_NO_FATAL_FAILURE(startProcesses(Path::directWithRelayOffered));
  ASSERT_NO_FATAL_FAILURE(connectAndAwaitPicture());
  ASSERT_NO_FATAL_FAILURE(stallHost(minuteStall));
  ASSERT_NO_FATAL_FAILURE(disconnect());
}

// A relay offered that cannot be reached: the session comes up over the direct path, and a host
// stopped 45 s and then 60 s in one session (both outages pass the deadline, where the session
// switches to the relays and its restart gathers no relayed candidate) comes back over the direct
// path each time, within the bound of its SIGCONT.
TEST_F(HostStall, StallsOf45And60SecondsWithAnUnreachableRelayEachComeBackOverTheDirectPath) {
  ASSERT_NO_FATAL_FAILURE(startProcesses(Path::directWithUnreachableRelay));
  ASSERT_NO_FATAL_FAILURE(connectAndAwaitPicture());
  const auto icePath = controller->ask("print-ice-path");
  ASSERT_TRUE(icePath);
  ASSERT_NE(icePath->value("localCandidateType", "relay"), "relay") << "not direct at first: " << icePath->dump();
  for (const auto length : {45s, minuteStall}) {
    SCOPED_TRACE("a " + std::to_string(length.count()) + " s stall");
    ASSERT_NO_FATAL_FAILURE(stallHost(length));
  }
  ASSERT_NO_FATAL_FAILURE(disconnect());
}

// Relayed only, the relay stops (SIGSTOP of coturn) twice for 20 s and then for 45 s, past the
// outage deadline, in one session: each time the session comes back over the relay once it answers
// again, the last time within the failure grace that the deadline started.
TEST_F(HostStall, ARelayOnlySessionWhoseRelayStopsComesBackOverTheRelayEachTime) {
  ASSERT_NO_FATAL_FAILURE(startProcesses(Path::relayOnly));
  ASSERT_NO_FATAL_FAILURE(connectAndAwaitPicture());
  for (const auto length : {20s, 20s, 45s}) {
    SCOPED_TRACE("the relay stopped " + std::to_string(length.count()) + " s");
    ASSERT_NO_FATAL_FAILURE(stall(Stalled::relay, length));
  }
  ASSERT_NO_FATAL_FAILURE(disconnect());
}

// A controller limited to relays, with a service that offers none (no TURN server in the grant and
// no "ice_servers" push): its connection has no candidate at all, and it says so as soon as it
// builds it, in its log and its last error, within 2 s of the connect, instead of at the start
// time-out 45 s later with a sentence that blames the network.
TEST_F(HostStall, ARelayOnlyControllerOfferedNoRelaySaysSoAtOnce) {
  const std::string noRelay =
      "Relay-only connections were asked for, but the service offered no relay: this connection cannot reach the "
      "other computer.";
  ASSERT_NO_FATAL_FAILURE(startProcesses(Path::directWithoutRelay, {"--relay-only"}));
  const auto from = controller->lines.size();
  const auto connectedAt = std::chrono::steady_clock::now();
  controller->send("connect " + hostID + " " + accessCode);
  const auto said = controller->awaitLineIndex(
      [&](const json &line) {
        return line.value("property", "") == "lastError" && line.value("value", json()) == json(noRelay);
      },
      from, patience);
  ASSERT_TRUE(said) << "the controller's last error never said that no relay was offered";
  const auto after =
      std::chrono::duration_cast<std::chrono::milliseconds>(controller->lineTimes[*said] - connectedAt);
  std::cerr << "no relay offered, said " << after.count() << " ms after the connect\n";
  EXPECT_LE(after, 2s);
  EXPECT_TRUE(runUntil(
      [&] { return controller->standardError.find("ERROR session: " + noRelay + "\n") != std::string::npos; }, 2s))
      << "the controller's log does not say it";
  ASSERT_NO_FATAL_FAILURE(disconnect());
}

// A host killed under a live session never comes back: the controller sees it gone at once (it
// watches the computer it connects to), and its session ends, "failed", the outage deadline plus
// the failure grace after its outage began (ICE "disconnected"), at most one tick of the
// coordinator later; the restarts carried out again meanwhile neither end it sooner nor keep it
// open longer. Both are shortened here; the host keeps its identity in the test's folder, which a
// killed process cannot remove.
TEST_F(HostStall, AKilledHostsSessionEndsAtTheOutageDeadlinePlusTheFailureGrace) {
  constexpr auto deadline = 8s;
  constexpr auto grace = 12s;
  // One tick of the coordinator's clock (0.5 s), and the time for both lines to reach the test.
  constexpr auto tickAndMargin = 3s;
  // The two lines are read by the test's event loop as they come: the later may be read sooner
  // after it was written than the earlier was, by at most a turn of that loop.
  constexpr auto reading = 250ms;
  QTemporaryDir hostFolder;
  ASSERT_TRUE(hostFolder.isValid());
  ASSERT_NO_FATAL_FAILURE(startProcesses(Path::directWithoutRelay,
                                         {"--ice-outage-deadline", QString::number(deadline.count()),
                                          "--ice-failure-grace", QString::number(grace.count())},
                                         {"--folder", hostFolder.path()}));
  ASSERT_NO_FATAL_FAILURE(connectAndAwaitPicture());
  const auto from = controller->lines.size();
  ASSERT_EQ(::kill(static_cast<pid_t>(host->processId()), SIGKILL), 0);
  EXPECT_TRUE(runUntil([&] { return controller->lastProperty("peerPresence") == json("offline"); }, 3s))
      << "the controller did not see the host gone within 3 s";
  const auto down =
      controller->awaitLineIndex([](const json &line) { return iceIs(line, "disconnected"); }, from, patience);
  ASSERT_TRUE(down) << "the controller's path did not go down";
  const auto end = controller->awaitLineIndex(closedPhase, *down, deadline + grace + patience);
  ASSERT_TRUE(end) << "the session did not end";
  const auto lasted =
      std::chrono::duration_cast<std::chrono::milliseconds>(controller->lineTimes[*end] - controller->lineTimes[*down]);
  std::cerr << "a killed host's session ended " << lasted.count() << " ms after its outage began (deadline "
            << deadline.count() << " s, grace " << grace.count() << " s)\n";
  EXPECT_EQ(controller->lines[*end].value("value", ""), "closed(failed)");
  EXPECT_GE(lasted, deadline + grace - reading) << "the session ended before the deadline plus the grace";
  EXPECT_LE(lasted, deadline + grace + tickAndMargin) << "the session outlived the deadline plus the grace";
  const auto failedAt = controller->awaitLineIndex([](const json &line) { return iceIs(line, "failed"); }, *down, 0ms);
  ASSERT_TRUE(failedAt) << "ICE was never reported failed";
  const auto failedAfter = std::chrono::duration_cast<std::chrono::milliseconds>(controller->lineTimes[*failedAt] -
                                                                                 controller->lineTimes[*down]);
  EXPECT_GE(failedAfter, deadline - reading) << "ICE failed before the outage deadline";
  EXPECT_LE(failedAfter, deadline + tickAndMargin) << "ICE failed after the outage deadline";
}

}  // namespace
