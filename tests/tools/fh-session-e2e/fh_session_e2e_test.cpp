// Whole sessions end to end: a host and a controller fh-session, each on its own X display (the test
// runs under tests/support/with-two-xvfb.sh), meet through the loopback test service running in
// this test and talk WebRTC to each other. The service hands out a local TURN server (coturn) with
// its credentials in every session, so those travel as they do in real use. The host runs
// unattended and streams its test picture. Diagnostics are on (FH_DEBUG=1) in both processes, and
// after each case everything either process wrote is searched for the access code, the session
// tokens and the TURN credentials.
#include <gtest/gtest.h>

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUdpSocket>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "FarHandCore/Protocol/ByePayload.h"
#include "FarHandCore/Protocol/Envelope.h"
#include "FarHandCore/Protocol/ICEServerSpec.h"
#include "QtTestLoop.h"
#include "SessionProcess.h"
#include "TurnServer.h"
#include "TestService.h"

// Xlib last: its macros (None, Bool, Status, ...) collide with names in the headers above.
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;
using farhand::testing::runUntil;
using farhand::testing::SessionProcess;
using farhand::testservice::TestService;
using farhand::testing::randomWord;
using farhand::testing::TurnServer;
using nlohmann::json;

// Generous: both processes encode and decode video on a loaded machine.
constexpr std::chrono::milliseconds liveWithin = 30s;
constexpr std::chrono::milliseconds patience = 20s;

// A focused window over the whole of an X display: records the pointer buttons and keys pressed
// and released on it, and shows the text cursor while the pointer is over it.
class InputRecorder {
 public:
  struct Input {
    int type;         // ButtonPress, ButtonRelease, KeyPress or KeyRelease
    unsigned detail;  // the button or the key code
    int x;
    int y;
  };

  explicit InputRecorder(const QString &displayName) : display_(XOpenDisplay(displayName.toLocal8Bit().constData())) {
    if (display_ == nullptr) return;
    const int screen = DefaultScreen(display_);
    width = DisplayWidth(display_, screen);
    height = DisplayHeight(display_, screen);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask;
    window_ = XCreateWindow(display_, RootWindow(display_, screen), 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWEventMask, &attributes);
    if (const Cursor cursor = XcursorLibraryLoadCursor(display_, "xterm")) {
      XDefineCursor(display_, window_, cursor);
      XFreeCursor(display_, cursor);
      showsTextCursor = true;
    }
    XMapRaised(display_, window_);
    XSync(display_, False);
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
  }
  ~InputRecorder() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  InputRecorder(const InputRecorder &) = delete;
  InputRecorder &operator=(const InputRecorder &) = delete;

  bool ok() const { return display_ != nullptr; }
  unsigned keycodeOf(KeySym symbol) const { return XKeysymToKeycode(display_, symbol); }

  // Everything recorded so far; reads what has arrived without waiting.
  const std::vector<Input> &inputs() {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == ButtonPress || event.type == ButtonRelease)
        inputs_.push_back({event.type, event.xbutton.button, event.xbutton.x_root, event.xbutton.y_root});
      else if (event.type == KeyPress || event.type == KeyRelease)
        inputs_.push_back({event.type, event.xkey.keycode, event.xkey.x_root, event.xkey.y_root});
    }
    return inputs_;
  }

  // Waits for `count` inputs after the first `from`; answers those that came.
  std::vector<Input> await(std::size_t from, std::size_t count) {
    runUntil([&] { return inputs().size() >= from + count; }, patience);
    return {inputs_.begin() + static_cast<std::ptrdiff_t>(std::min(from, inputs_.size())), inputs_.end()};
  }

  int width = 0;
  int height = 0;
  bool showsTextCursor = false;

 private:
  Display *display_;
  Window window_ = 0;
  std::vector<Input> inputs_;
};

// The text on the CLIPBOARD selection of an X display, as xclip reads it; nothing when it cannot
// be read.
std::optional<std::string> clipboardOf(const QString &display) {
  QProcess xclip;
  auto environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("DISPLAY"), display);
  xclip.setProcessEnvironment(environment);
  xclip.start(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"});
  if (!xclip.waitForFinished(5000)) {
    xclip.kill();
    xclip.waitForFinished(5000);
    return std::nullopt;
  }
  if (xclip.exitStatus() != QProcess::NormalExit || xclip.exitCode() != 0) return std::nullopt;
  return xclip.readAllStandardOutput().toStdString();
}

// Puts text on the CLIPBOARD selection of an X display as another program there would: xclip
// reads it, then keeps owning the selection in the background until the display goes away.
bool copyOn(const QString &display, const std::string &text) {
  QProcess xclip;
  auto environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("DISPLAY"), display);
  xclip.setProcessEnvironment(environment);
  xclip.setStandardOutputFile(QProcess::nullDevice());
  xclip.setStandardErrorFile(QProcess::nullDevice());
  xclip.start(QStringLiteral("xclip"), {"-i", "-selection", "clipboard"});
  if (!xclip.waitForStarted(5000)) return false;
  xclip.write(QByteArray::fromStdString(text));
  xclip.closeWriteChannel();
  if (!xclip.waitForFinished(5000)) {
    xclip.kill();
    xclip.waitForFinished(5000);
    return false;
  }
  return xclip.exitStatus() == QProcess::NormalExit && xclip.exitCode() == 0;
}

// The index of the first line (from `from` on) whose `key` is the string `value`, waiting for it.
std::optional<std::size_t> awaitIndex(SessionProcess &process, const std::string &key, const std::string &value,
                                      std::size_t from, std::chrono::milliseconds limit = patience) {
  std::optional<std::size_t> found;
  runUntil(
      [&] {
        for (std::size_t i = from; i < process.lines.size(); ++i)
          if (const auto it = process.lines[i].find(key); it != process.lines[i].end() && *it == value) {
            found = i;
            return true;
          }
        return false;
      },
      limit);
  return found;
}

// Sends a command line and waits for its reply; false (and a failure) for no reply or a refusal.
bool command(SessionProcess &process, const std::string &line) {
  const auto reply = process.ask(line);
  if (!reply) {
    ADD_FAILURE() << "no reply to " << line;
    return false;
  }
  if (reply->value("reply", "") != "error") return true;
  ADD_FAILURE() << line << " refused: " << reply->dump();
  return false;
}

// The letters and digits of a text, upper-cased: any spelling of an access code (with or without
// separators, in either case) becomes its twelve symbols in a row.
std::string folded(const std::string &text) {
  std::string out;
  for (const unsigned char c : text)
    if (std::isalnum(c)) out += static_cast<char>(std::toupper(c));
  return out;
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    farhand::testing::testApplication();
    hostDisplay = qEnvironmentVariable("FH_HOST_DISPLAY");
    controllerDisplay = qEnvironmentVariable("FH_CONTROLLER_DISPLAY");
    ASSERT_FALSE(hostDisplay.isEmpty() || controllerDisplay.isEmpty()) << "runs under tests/support/with-two-xvfb.sh";
    ASSERT_TRUE(turn.running()) << "coturn's turnserver did not start (package coturn)";
    service.setTurnServers({turn.spec()});
    ASSERT_TRUE(service.listen());
  }

  // Both processes at once; the host's Device ID and access code once both are signed in.
  void start(bool relayOnly, const QStringList &extra = {}) {
    QStringList common = QStringList{"--pin-loopback"} + extra;
    if (relayOnly) common << "--relay-only";
    host.emplace("host", service.port(), common + QStringList{"--unattended", "--synthetic"},
                 SessionProcess::Environment{{"DISPLAY", hostDisplay}, {"FH_DEBUG", "1"}});
    controller.emplace("controller", service.port(), common,
                       SessionProcess::Environment{{"DISPLAY", controllerDisplay}, {"FH_DEBUG", "1"}});
    ASSERT_TRUE(host->await("event", "authenticated"));
    ASSERT_TRUE(controller->await("event", "authenticated"));
    const auto id = host->ask("print-device-id");
    const auto code = host->ask("print-access-code");
    ASSERT_TRUE(id && code);
    hostID = id->at("deviceID").get<std::string>();
    accessCode = code->at("accessCode").get<std::string>();
    ASSERT_EQ(folded(accessCode).size(), 12u);
  }

  struct Marks {
    std::size_t host;
    std::size_t controller;
  };
  // The controller connects with the host's code; where each side's lines of the attempt begin.
  Marks connect() {
    const Marks marks{host->lines.size(), controller->lines.size()};
    controller->send("connect " + hostID + " " + accessCode);
    return marks;
  }
  // Both sides report phase live (and then their data channels open) after the marks.
  bool bothLive(Marks from) {
    const bool live = awaitIndex(*host, "phase", "live", from.host, liveWithin) &&
                      awaitIndex(*controller, "phase", "live", from.controller, liveWithin);
    return live && runUntil(
                       [&] {
                         return host->lastProperty("dataChannelsOpen") == json(true) &&
                                controller->lastProperty("dataChannelsOpen") == json(true);
                       },
                       patience);
  }

  // The controller restarts ICE: the host answers the restart and the new connection's data
  // channels open on both sides, the phase live throughout.
  void restartICE() {
    const Marks restarted{host->lines.size(), controller->lines.size()};
    ASSERT_TRUE(command(*controller, "force-ice-restart"));
    const auto offer = awaitIndex(*host, "event", "remoteDescription", restarted.host);
    ASSERT_TRUE(offer);
    EXPECT_EQ(host->lines[*offer].value("restart", false), true) << host->lines[*offer].dump();
    const auto answer = awaitIndex(*controller, "event", "remoteDescription", restarted.controller);
    ASSERT_TRUE(answer);
    EXPECT_EQ(controller->lines[*answer].value("restart", false), true) << controller->lines[*answer].dump();
    for (auto *side : {&*host, &*controller}) {
      const auto from = side == &*host ? restarted.host : restarted.controller;
      ASSERT_TRUE(side->awaitLine(
          [](const json &line) { return line.value("event", "") == "dataChannel" && line.value("allOpen", false); },
          from, liveWithin));
      for (std::size_t i = from; i < side->lines.size(); ++i)
        EXPECT_FALSE(side->lines[i].contains("phase")) << side->lines[i].dump();
      EXPECT_EQ(side->lastProperty("phase"), json("live"));
    }
  }

  // The "bye" frames the host sent to the service on its current connection.
  std::vector<farhand::ByePayload> hostByes() const {
    std::vector<farhand::ByePayload> byes;
    const auto connection = service.connectionOf(hostID);
    if (!connection) return byes;
    for (const auto &frame : service.receivedFrames(*connection)) {
      const auto envelope = farhand::Envelope::decode(frame.text);
      if (!envelope.ok() || envelope->type != "bye") continue;
      if (const auto bye = envelope->decodePayload<farhand::ByePayload>(); bye.ok()) byes.push_back(*bye);
    }
    return byes;
  }
  // The host ends its session; the bye it sends through the service.
  std::optional<farhand::ByePayload> hostEndsTheSession() {
    const auto before = hostByes().size();
    if (!command(*host, "disconnect")) return std::nullopt;
    if (!runUntil([&] { return hostByes().size() > before; }, patience)) return std::nullopt;
    return hostByes().back();
  }

  void TearDown() override {
    if (!host || !controller || accessCode.empty()) return;
    if (frozenHost != 0) ::kill(frozenHost, SIGCONT);
    host->send("quit");
    controller->send("quit");
    if (hostKilled) {
      host->awaitExit();  // reads what it wrote before it died
    } else {
      EXPECT_TRUE(host->awaitExit());
    }
    EXPECT_TRUE(controller->awaitExit());
    if (HasFailure()) {
      // What both sides printed, for the failure's story.
      for (const auto &[who, side] : {std::pair{"host", &*host}, std::pair{"controller", &*controller}}) {
        std::istringstream lines(printedBy(*side));
        for (std::string line; std::getline(lines, line);)
          std::cerr << who << ": " << line << "\n";
      }
    }
    EXPECT_FALSE(service.issuedSessionTokens().empty());
    expectNoSecretsIn("host", *host);
    expectNoSecretsIn("controller", *controller);
  }

  // A process's standard output without the host's answer to print-access-code.
  static std::string printedBy(const SessionProcess &process) {
    std::string printed;
    std::istringstream lines(process.standardOutput);
    for (std::string line; std::getline(lines, line);) {
      const auto parsed = json::parse(line, nullptr, false);
      if (parsed.is_object() && parsed.value("reply", "") == "print-access-code") continue;
      printed += line + "\n";
    }
    return printed;
  }

  // Neither the access code in any spelling, nor a session token, nor the TURN user or password,
  // anywhere in what the process wrote, apart from the host's answer to print-access-code.
  void expectNoSecretsIn(const std::string &who, const SessionProcess &process) const {
    const std::string written = printedBy(process) + process.standardError;
    EXPECT_EQ(folded(written).find(folded(accessCode)), std::string::npos) << who << " wrote the access code";
    for (const auto &token : service.issuedSessionTokens()) {
      std::string escaped;  // as a frame writes it ("/" as "\/")
      for (const char c : token)
        escaped += c == '/' ? std::string("\\/") : std::string(1, c);
      EXPECT_EQ(written.find(token), std::string::npos) << who << " wrote a session token";
      EXPECT_EQ(written.find(escaped), std::string::npos) << who << " wrote a session token";
    }
    EXPECT_EQ(written.find(turn.user), std::string::npos) << who << " wrote the TURN user name";
    EXPECT_EQ(written.find(turn.password), std::string::npos) << who << " wrote the TURN password";
  }

  TurnServer turn;
  TestService service;
  QString hostDisplay;
  QString controllerDisplay;
  std::optional<SessionProcess> host;
  std::optional<SessionProcess> controller;
  std::string hostID;
  std::string accessCode;
  bool hostKilled = false;
  pid_t frozenHost = 0;  // thawed at the end of the case
};

TEST_F(EndToEnd, ADirectSessionCarriesInputClipboardAndCursorThroughSignalingLossAndAnICERestart) {
  InputRecorder recorder(hostDisplay);
  ASSERT_TRUE(recorder.ok());
  ASSERT_TRUE(recorder.showsTextCursor) << "the cursor theme has no xterm cursor";
  ASSERT_NO_FATAL_FAILURE(start(false));
  ASSERT_TRUE(bothLive(connect()));

  // A click at a quarter of the width and half the height lands there on the host's screen.
  ASSERT_TRUE(command(*controller, "click 0.25 0.5"));
  auto click = recorder.await(0, 2);
  ASSERT_EQ(click.size(), 2u);
  EXPECT_EQ(click[0].type, ButtonPress);
  EXPECT_EQ(click[1].type, ButtonRelease);
  for (const auto &button : click) {
    EXPECT_EQ(button.detail, 1u);
    EXPECT_EQ(button.x, recorder.width / 4);
    EXPECT_EQ(button.y, recorder.height / 2);
  }

  // A key typed on the controller (its code for "a") reaches the host's focused window; a
  // ping comes back as a round trip; the host takes the controller's quality choice.
  const auto beforeKey = recorder.inputs().size();
  ASSERT_TRUE(command(*controller, "key 0"));
  const auto typed = recorder.await(beforeKey, 2);
  ASSERT_EQ(typed.size(), 2u);
  EXPECT_EQ(typed[0].type, KeyPress);
  EXPECT_EQ(typed[1].type, KeyRelease);
  for (const auto &key : typed)
    EXPECT_EQ(key.detail, recorder.keycodeOf(XK_a));
  const auto pinged = controller->lines.size();
  ASSERT_TRUE(command(*controller, "send-ping"));
  EXPECT_TRUE(awaitIndex(*controller, "event", "roundTrip", pinged));
  ASSERT_TRUE(command(*controller, "quality sharp"));
  EXPECT_TRUE(runUntil([&] { return host->lastProperty("qualityMode") == json("sharp"); }, patience));

  // The host's cursor over the recording window is the text cursor; the controller shows it.
  EXPECT_TRUE(runUntil([&] { return controller->lastProperty("remoteCursorShape") == json("ibeam"); }, patience))
      << "the controller's cursor shape stayed " << controller->lastProperty("remoteCursorShape").value_or("none");

  // Text copied on the controller can be pasted on the host.
  const std::string copied = "copied on the controller " + randomWord(8);
  ASSERT_TRUE(command(*controller, "clipboard-set " + copied));
  std::optional<std::string> pasted;
  EXPECT_TRUE(runUntil(
      [&] {
        pasted = clipboardOf(hostDisplay);
        return pasted == copied;
      },
      patience))
      << "the host's clipboard holds " << pasted.value_or("nothing readable");
  // And text another program copies on the host can be pasted on the controller.
  const std::string copiedOnHost = "copied on the host " + randomWord(8);
  ASSERT_TRUE(copyOn(hostDisplay, copiedOnHost));
  EXPECT_TRUE(runUntil(
      [&] {
        pasted = clipboardOf(controllerDisplay);
        return pasted == copiedOnHost;
      },
      patience))
      << "the controller's clipboard holds " << pasted.value_or("nothing readable");

  // Both lose their signalling sockets while ICE is up: each resumes its session, the session
  // stays live and input still arrives.
  const Marks dropped{host->lines.size(), controller->lines.size()};
  ASSERT_TRUE(command(*host, "drop-signaling-socket"));
  ASSERT_TRUE(command(*controller, "drop-signaling-socket"));
  for (auto *side : {&*host, &*controller}) {
    const auto from = side == &*host ? dropped.host : dropped.controller;
    const auto lost = awaitIndex(*side, "event", "signalingDisconnected", from);
    ASSERT_TRUE(lost);
    ASSERT_TRUE(awaitIndex(*side, "event", "resumed", *lost + 1));
    for (std::size_t i = from; i < side->lines.size(); ++i)
      EXPECT_FALSE(side->lines[i].contains("phase")) << side->lines[i].dump();
    EXPECT_EQ(side->lastProperty("phase"), json("live"));
  }
  const auto before = recorder.inputs().size();
  ASSERT_TRUE(command(*controller, "click 0.75 0.25"));
  click = recorder.await(before, 2);
  ASSERT_EQ(click.size(), 2u);
  EXPECT_EQ(click[0].type, ButtonPress);
  EXPECT_EQ(click[1].type, ButtonRelease);
  EXPECT_EQ(click[0].x, recorder.width * 3 / 4);
  EXPECT_EQ(click[0].y, recorder.height / 4);

  // After an ICE restart input arrives again.
  ASSERT_NO_FATAL_FAILURE(restartICE());
  const auto beforeRestartClick = recorder.inputs().size();
  ASSERT_TRUE(command(*controller, "click 0.5 0.75"));
  click = recorder.await(beforeRestartClick, 2);
  ASSERT_EQ(click.size(), 2u);
  EXPECT_EQ(click[0].y, recorder.height * 3 / 4);

  // The controller's disconnect ends both sides.
  const Marks ending{host->lines.size(), controller->lines.size()};
  ASSERT_TRUE(command(*controller, "disconnect"));
  EXPECT_TRUE(awaitIndex(*controller, "phase", "closed(user_ended)", ending.controller));
  EXPECT_EQ(controller->lastProperty("state"), json("Not connected"));
  const auto bye = awaitIndex(*host, "event", "bye", ending.host);
  ASSERT_TRUE(bye);
  EXPECT_EQ(host->lines[*bye].value("reason", ""), "user_ended");
  EXPECT_TRUE(awaitIndex(*host, "phase", "closed(user_ended)", ending.host));
}

TEST_F(EndToEnd, AnOfferRelayedWithoutItsMacEndsBothSidesAndADirectSessionReportsNoRelay) {
  ASSERT_NO_FATAL_FAILURE(start(false));

  // The service strips the controller's offer of its MAC: the host refuses the peer and says so in
  // its bye, which ends the controller's side for the same reason.
  service.stripMacFromNextSDP();
  const auto refused = connect();
  EXPECT_TRUE(awaitIndex(*host, "phase", "closed(peer_auth_failed)", refused.host, liveWithin));
  const auto bye = awaitIndex(*controller, "event", "bye", refused.controller, liveWithin);
  ASSERT_TRUE(bye);
  EXPECT_EQ(controller->lines[*bye].value("reason", ""), "peer_auth_failed");
  EXPECT_TRUE(awaitIndex(*controller, "phase", "closed(peer_auth_failed)", refused.controller));
  for (const auto *side : {&*host, &*controller})
    for (std::size_t i = side == &*host ? refused.host : refused.controller; i < side->lines.size(); ++i)
      EXPECT_NE(side->lines[i].value("phase", ""), "live") << side->lines[i].dump();

  // The next attempt, untouched, goes live on a direct path; the host's bye says no relay was used.
  ASSERT_TRUE(bothLive(connect()));
  const auto ended = hostEndsTheSession();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->reason, "user_ended");
  EXPECT_FALSE(ended->relayUsed.value_or(false));
}

TEST_F(EndToEnd, ARelayOnlySessionRunsThroughTheTurnServerAcrossAnICERestartAndTheHostsByeSaysSo) {
  InputRecorder recorder(hostDisplay);
  ASSERT_TRUE(recorder.ok());
  ASSERT_NO_FATAL_FAILURE(start(true));
  ASSERT_TRUE(bothLive(connect()));

  // The test picture and a click both make it through the relay.
  EXPECT_TRUE(runUntil([&] { return controller->lastProperty("hasRemoteVideo") == json(true); }, patience));
  ASSERT_TRUE(command(*controller, "click 0.5 0.5"));
  auto click = recorder.await(0, 2);
  ASSERT_EQ(click.size(), 2u);
  EXPECT_EQ(click[0].x, recorder.width / 2);

  // An ICE restart finds the relay again.
  ASSERT_NO_FATAL_FAILURE(restartICE());
  ASSERT_TRUE(command(*controller, "click 0.25 0.25"));
  click = recorder.await(2, 2);
  ASSERT_EQ(click.size(), 2u);
  EXPECT_EQ(click[0].x, recorder.width / 4);

  const auto ended = hostEndsTheSession();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->relayUsed, true);

  // Both sides' relay allocations (the first connection's, dropped at the restart, and the
  // second's) are released at teardown: refreshed with lifetime 0, so the relay deletes them now
  // rather than when they expire minutes later.
  std::vector<std::string> allocations;
  std::vector<std::string> lingering;
  const bool released = runUntil(
      [&] {
        const std::string log = turn.log();
        allocations.clear();
        lingering.clear();
        static const std::regex made("session ([0-9]+): new,");
        for (auto it = std::sregex_iterator(log.begin(), log.end(), made); it != std::sregex_iterator(); ++it) {
          const std::string id = (*it)[1].str();
          allocations.push_back(id);
          const bool refreshedToZero =
              std::regex_search(log, std::regex("session " + id + ": refreshed, [^\n]*lifetime=0\n"));
          const bool deleted = log.find("session " + id + ": delete:") != std::string::npos;
          if (!refreshedToZero || !deleted) lingering.push_back(id);
        }
        return allocations.size() >= 4 && lingering.empty();
      },
      patience);
  EXPECT_TRUE(released) << allocations.size() << " allocations, still held: " << ::testing::PrintToString(lingering);
}

// ---- a media path that dies under a live session ----

enum class Fault { killHost, freezeHost, killRelay };

struct DeadPathCase {
  const char *name;
  Fault fault;
  bool relayOnly;
};

void PrintTo(const DeadPathCase &deadPath, std::ostream *out) { *out << deadPath.name; }

class DeadPath : public EndToEnd, public ::testing::WithParamInterface<DeadPathCase> {};

// Correctness bounds, not speed targets: each remaining side leaves "live" within this much of the
// fault (consent freshness loses a path 4 to 10 s after the peer stops answering; the rest is room
// for a machine busy with other builds and tests). The outage's deadline and the failure grace are
// shortened to these many seconds.
constexpr std::chrono::milliseconds noticedWithin = 20s;
constexpr int outageDeadlineSeconds = 6;
constexpr int failureGraceSeconds = 4;

// The host dies or freezes, or the relay of a relayed session dies, while the session is live:
// every side still running sees ICE "disconnected" and goes "reconnecting" within the bound,
// releases the input it holds (its input reset goes out), and a controller restarts ICE with its
// candidate policy. No path comes back: at the outage's deadline ICE is "failed" (never before),
// a controller on a direct path then asks for a relay-only restart, and once the failure grace has
// passed the session ends as "failed".
TEST_P(DeadPath, EverySideStillRunningLeavesLiveAndTheSessionEndsAsFailed) {
  const DeadPathCase &deadPath = GetParam();
  ASSERT_NO_FATAL_FAILURE(start(deadPath.relayOnly, {"--ice-failure-grace", QString::number(failureGraceSeconds),
                                                     "--ice-outage-deadline", QString::number(outageDeadlineSeconds)}));
  ASSERT_TRUE(bothLive(connect()));

  struct Mark {
    SessionProcess *side;
    const char *who;
    std::size_t line;
    std::size_t logged;
  };
  std::vector<Mark> remaining{{&*controller, "controller", controller->lines.size(), controller->standardError.size()}};
  if (deadPath.fault == Fault::killRelay)
    remaining.push_back({&*host, "host", host->lines.size(), host->standardError.size()});
  const auto hostProcess = static_cast<pid_t>(host->processId());
  ASSERT_GT(hostProcess, 0);
  switch (deadPath.fault) {
    case Fault::killHost:
      ASSERT_EQ(::kill(hostProcess, SIGKILL), 0);
      hostKilled = true;
      break;
    case Fault::freezeHost:
      ASSERT_EQ(::kill(hostProcess, SIGSTOP), 0);
      frozenHost = hostProcess;
      break;
    case Fault::killRelay:
      turn.kill();
      break;
  }
  const auto faultAt = std::chrono::steady_clock::now();

  const auto iceState = [](const char *state) {
    return [state](const json &line) { return line.value("event", "") == "ice" && line.value("state", "") == state; };
  };
  const auto restartWith = [](bool relayOnly) {
    return [relayOnly](const json &line) {
      return line.value("event", "") == "iceRestartStarted" && line.value("relayOnly", !relayOnly) == relayOnly;
    };
  };
  for (const Mark &mark : remaining) {
    SCOPED_TRACE(mark.who);
    const auto left = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   faultAt + noticedWithin - std::chrono::steady_clock::now()),
                               0ms);
    const auto reconnecting = awaitIndex(*mark.side, "phase", "reconnecting", mark.line, left);
    ASSERT_TRUE(reconnecting) << mark.who << " stayed live";
    EXPECT_TRUE(mark.side->awaitLine(iceState("disconnected"), mark.line, 0ms)) << mark.who << " left live without ICE disconnected";
    const auto disconnectedAt = std::chrono::steady_clock::now();
    EXPECT_TRUE(runUntil(
        [&] { return mark.side->standardError.find("transport: input reset", mark.logged) != std::string::npos; },
        patience))
        << mark.who << " sent no input reset";
    if (mark.side == &*controller) {
      EXPECT_TRUE(mark.side->awaitLine(restartWith(deadPath.relayOnly), mark.line, patience))
          << "the controller did not restart ICE in the outage";
    }
    const auto failed = mark.side->awaitLine(iceState("failed"), mark.line, patience);
    ASSERT_TRUE(failed) << mark.who << " never said ICE failed";
    // Without a relay's answer to the restart nothing fails before the deadline; the outage began at
    // most a poll before "reconnecting" was seen. (Where the relay died, the restarted connection
    // finds no path at all and fails as soon as its checks end.)
    if (deadPath.fault != Fault::killRelay) {
      EXPECT_GE(std::chrono::steady_clock::now() - disconnectedAt + 500ms, std::chrono::seconds(outageDeadlineSeconds))
          << mark.who << " said ICE failed before the outage's deadline";
    }
    if (mark.side == &*controller && !deadPath.relayOnly) {
      EXPECT_TRUE(mark.side->awaitLine(restartWith(true), mark.line, patience))
          << "the controller asked for no relay-only restart once ICE failed";
    }
  }
  for (const Mark &mark : remaining) {
    EXPECT_TRUE(awaitIndex(*mark.side, "phase", "closed(failed)", mark.line,
                           std::chrono::seconds(failureGraceSeconds) + patience))
        << mark.who << " did not end the session as failed";
  }
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, DeadPath,
                         ::testing::Values(DeadPathCase{"HostKilled", Fault::killHost, false},
                                           DeadPathCase{"HostFrozen", Fault::freezeHost, false},
                                           DeadPathCase{"RelayKilled", Fault::killRelay, true}),
                         [](const auto &testCase) { return std::string(testCase.param.name); });

}  // namespace
