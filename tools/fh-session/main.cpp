// fh-session --role host|controller --api http://127.0.0.1:N [--folder DIR] [--capture screen|synthetic]
//            [--synthetic] [--pin-loopback] [--unattended] [--relay-only] [--ice-failure-grace SECONDS]
//            [--ice-outage-deadline SECONDS] [--answer-delay MILLISECONDS]
//
// A headless session coordinator for end-to-end tests and manual runs. It opens (or creates) an
// identity in a developer identity folder (a temporary one, removed at exit, unless --folder names
// one; the system's own identity folder is refused), builds one coordinator for the role against
// the given API origin and starts it. With $DISPLAY it runs on that X display (xcb): input is
// injected there, the host's cursor is read there and the clipboard is the display's CLIPBOARD; a
// host captures the screen unless --synthetic (or --capture synthetic) asks for the test picture.
// On a Wayland session (XDG_SESSION_TYPE=wayland or WAYLAND_DISPLAY set, and no $DISPLAY) the
// screen and input go through the desktop portal: the system asks for permission when a session
// starts, the host's cursor is never read and the clipboard is a private one. Without either,
// injected input is only recorded, the host's cursor is never read, the clipboard is a private one
// and a host streams the test picture. The first line names the desktop backend in use:
// {"desktopBackend": name, "permissionNotice": text, "limitations": [text...]}. A host asks before
// each session (a consentRequest line, answered with allow or deny) unless --unattended turns its
// prompt off; --relay-only makes every connection go through the TURN relays (a connection built
// with no relay offered says so at once, in the log and the lastError property); --ice-failure-grace
// shortens how long ICE may stay "failed" before the session is given up (45 s by default);
// --ice-outage-deadline how long an outage of a path that was up may last, across its ICE restarts,
// before ICE counts as "failed" (30 s by default). --answer-delay, for tests of a slow computer
// only, makes each answer this process makes reach the service that many milliseconds after it was
// made, with whatever it sends meanwhile queued behind it (see DelayedAnswerSignaling.h). A host
// keeps its own access code out of clipboard sync. The temporary identity folder is removed at every
// exit: after quit, at the end of input, and on SIGINT, SIGTERM or SIGHUP.
//
// Standard output: one JSON object per line. Every coordinator event: {"event": name, ...}; every
// change of a published property: {"property": name, "value": ...}; every command's answer:
// {"reply": command, ...}; a command that was refused or did nothing answers {"reply": "error",
// "message": ...} (quoting at most a short prefix of what was typed), and a line that is not valid
// UTF-8 is refused the same way. While the service cannot be reached, each failed attempt prints
// {"event": "serviceUnreachable", "address": the signalling URL, "reason": e.g. "connection
// refused"}. A host also prints every consent prompt it shows, as the application
// would show it: {"consentRequest": PROMPTID, "presentedAt", "expiresAt", "allowsAnswerAt" (all in
// milliseconds since 1970), "title", "message", "countdown" and, when present, "deviceIDLine",
// "fingerprintLine" and "notice"}. A controller prints {"event": "firstFrame", "monotonicNs": N}
// when the first frame of each incoming video track is decoded (N on the system's monotonic clock,
// for benchmarks that time a connect from another process). Access codes and tokens never appear,
// except in the answer to print-access-code.
//
// Commands on standard input, one per line (help lists them):
//   connect ID CODE [remember] (ID also spaced: 123 456 789; it is watched, as by watch ID)
//   disconnect [REASON]   stop   start   watch ID   unwatch
//   print-device-id   print-access-code (host)   quit
//   click X Y [COUNT]   move X Y   scroll DX DY   key CODE [MODS]   gesture NAME   (controller;
//     X and Y in 0…1 of the host's screen, MODS the modifier bits)
//   clipboard-set TEXT   quality auto|sharp|smooth   force-ice-restart   drop-signaling-socket
//   send-ping   media-ready (whether the work done ahead of the first connection is finished)
//   print-ice-path (the candidate pair the current peer connection's statistics name: both ends'
//     candidate types, this side's relay protocol, bytes both ways, round trip)
//   sample-remote-pixel X Y (controller: the colour of the host's picture at X, Y in 0…1,
//     answered with "y", "u", "v" (full range), "width", "height" and "frames" once a frame came)
//   allow PROMPTID   deny PROMPTID   set-consent on|off   (host: answer the open prompt; ask the
//     user before each session or not)
// End of input quits as well.
//
// Exit status: 0 after quit or end of input (and for --help), 1 when the identity could not be
// opened, 2 for a usage error and for a $DISPLAY that does not open, 128 + the signal's number after SIGINT, SIGTERM or SIGHUP.
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "../TerminationSignals.h"
#include "../ToolCommandLine.h"
#include "DelayedAnswerSignaling.h"
#include "FakePasteboard.h"
#include "FakeSystemCursorSource.h"
#include "FarHandCore/Config/BackendURLPolicy.h"
#include "FarHandCore/Config/FHConfig.h"
#include "FarHandCore/Host/DesktopBackend.h"
#include "FarHandCore/Identity/DeviceID.h"
#include "FarHandCore/Identity/IdentityFileStore.h"
#include "FarHandCore/Identity/IdentityStore.h"
#include "FarHandCore/Identity/InMemoryDeviceKeyStore.h"
#include "FarHandCore/Input/ClipboardMonitor.h"
#include "FarHandCore/Input/ClipboardSecrets.h"
#include "FarHandCore/Input/GestureName.h"
#include "FarHandCore/Input/RecordingEventSink.h"
#include "FarHandCore/Input/RemotePointerEvent.h"
#include "FarHandCore/Power/StayAwake.h"
#include "FarHandCore/Signaling/ConnectionPeerSessionFactory.h"
#include "FarHandCore/Signaling/ConsentRequest.h"
#include "FarHandCore/Signaling/CoordinatorEvent.h"
#include "FarHandCore/Signaling/CoordinatorSignalingClient.h"
#include "FarHandCore/Signaling/SessionCoordinator.h"
#include "FarHandCore/Threading/EventLoopDrain.h"
#include "FarHandCore/Threading/MainThreadRelay.h"
#include "FarHandCore/Transport/PeerSession.h"
#include "FarHandCore/Transport/RemoteVideoTrack.h"
#include "FarHandCore/Transport/VideoRenderer.h"
#include "Platform/PlatformAssembly.h"
#include "Platform/Wayland/PortalDesktopBackend.h"
#include "Platform/WebRtcBinPeerConnectionFactory.h"
#include "Platform/X11/X11DesktopBackend.h"
#include "RemotePixelProbe.h"
#include "SessionPrinter.h"
#include "TolvaneCore/CoreTime.h"

namespace {

using farhand::SessionCoordinator;
using nlohmann::json;

constexpr const char *usage =
    "usage: fh-session --role host|controller --api URL [--folder DIR] [--capture screen|synthetic] "
    "[--synthetic] [--pin-loopback] [--unattended] [--relay-only] [--ice-failure-grace SECONDS] "
    "[--ice-outage-deadline SECONDS] [--answer-delay MILLISECONDS]";

struct Options {
  std::optional<WrittenURL> api;
  std::optional<TolvaneCore::SessionRole> role;
  std::optional<std::filesystem::path> folder;
  std::optional<farhand::CaptureSourceKind> capture;
  bool pinLoopback = false;
  bool unattended = false;
  bool relayOnly = false;
  std::optional<double> iceFailureGraceSeconds;
  std::optional<double> iceOutageDeadlineSeconds;
  std::optional<std::chrono::milliseconds> answerDelay;
};

// The commands, as `help` lists them.
const std::vector<std::string> commandList{
    "connect ID CODE [remember]", "disconnect [REASON]", "stop", "start", "watch ID", "unwatch",
    "print-device-id", "print-access-code (host)", "click X Y [COUNT]", "move X Y", "scroll DX DY",
    "key CODE [MODS]", "gesture NAME", "clipboard-set TEXT", "quality auto|sharp|smooth", "force-ice-restart",
    "drop-signaling-socket", "send-ping", "print-ice-path", "allow PROMPTID (host)", "deny PROMPTID (host)",
    "set-consent on|off (host)", "media-ready", "sample-remote-pixel X Y", "help", "quit"};

[[noreturn]] void refuse(const std::string &message) {
  std::cerr << "fh-session: " << message << "\n" << usage << std::endl;
  std::exit(2);
}

// The number of seconds `value` gives for `flag`, from `lowest` to `highest`; anything else is refused.
double secondsOf(std::string_view flag, const QString &value, int lowest, int highest) {
  bool ok = false;
  const double seconds = value.toDouble(&ok);
  if (!ok || !std::isfinite(seconds) || seconds < lowest || seconds > highest)
    refuse(std::string(flag) + " takes a number of seconds from " + std::to_string(lowest) + " to " + std::to_string(highest));
  return seconds;
}

Options parse(int argc, char **argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (flag == "--pin-loopback") {
      options.pinLoopback = true;
      continue;
    }
    if (flag == "--synthetic") {
      options.capture = farhand::CaptureSourceKind::synthetic;
      continue;
    }
    if (flag == "--unattended") {
      options.unattended = true;
      continue;
    }
    if (flag == "--relay-only") {
      options.relayOnly = true;
      continue;
    }
    if (i + 1 >= argc) refuse("missing value for " + std::string(flag));
    const QString value = QString::fromLocal8Bit(argv[++i]);
    if (flag == "--api") {
      auto checked = BackendURLPolicy::validate(value);
      if (const auto *rejection = std::get_if<BackendURLPolicy::Rejection>(&checked))
        refuse(rejection->description().toStdString());
      options.api = std::get<WrittenURL>(checked);
    } else if (flag == "--role") {
      options.role = TolvaneCore::sessionRoleFromText(value.toStdString());
      if (!options.role) refuse("--role takes host or controller");
    } else if (flag == "--ice-failure-grace") {
      options.iceFailureGraceSeconds = secondsOf(flag, value, 0, 3600);
    } else if (flag == "--ice-outage-deadline") {
      options.iceOutageDeadlineSeconds = secondsOf(flag, value, 1, 3600);
    } else if (flag == "--answer-delay") {
      bool ok = false;
      const int milliseconds = value.toInt(&ok);
      if (!ok || milliseconds < 0 || milliseconds > 10000)
        refuse("--answer-delay takes a whole number of milliseconds from 0 to 10000");
      options.answerDelay = std::chrono::milliseconds(milliseconds);
    } else if (flag == "--folder") {
      options.folder = std::filesystem::absolute(value.toStdString());
    } else if (flag == "--capture") {
      if (value == QStringLiteral("screen")) {
        options.capture = farhand::CaptureSourceKind::screen;
      } else if (value == QStringLiteral("synthetic")) {
        options.capture = farhand::CaptureSourceKind::synthetic;
      } else {
        refuse("--capture takes screen or synthetic");
      }
    } else {
      refuse("unknown option " + std::string(flag));
    }
  }
  if (!options.api) refuse("--api is required");
  if (!options.role) refuse("--role is required");
  if (options.folder && std::filesystem::weakly_canonical(*options.folder) ==
                            std::filesystem::weakly_canonical(IdentityFileStore::systemDefaultDirectory()))
    refuse("--folder must not be this computer's own identity folder");
  return options;
}

// Text that is not valid UTF-8 is written with replacement characters, never thrown over.
void printLine(const json &line) { std::cout << line.dump(-1, ' ', false, json::error_handler_t::replace) << std::endl; }

bool isUtf8(std::string_view text) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString decoded = decoder(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  return !decoder.hasError();
}

// What an error reply quotes of the user's input: at most 32 bytes, cut before a character.
std::string shortQuote(std::string_view text) {
  constexpr std::size_t limit = 32;
  if (text.size() <= limit) return std::string(text);
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
    --cut;
  return std::string(text.substr(0, cut)) + "\u2026";
}

void printError(const std::string &message) { printLine({{"reply", "error"}, {"message", message}}); }

// Splits standard input into lines as it arrives, without blocking the event loop.
class CommandReader {
 public:
  CommandReader(std::function<void(const std::string &)> onLine, std::function<void()> onEnd)
      : notifier_(STDIN_FILENO, QSocketNotifier::Read), onLine_(std::move(onLine)), onEnd_(std::move(onEnd)) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { readAvailable(); });
  }

 private:
  void readAvailable() {
    char buffer[4096];
    const auto count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count <= 0) {
      notifier_.setEnabled(false);
      if (!pending_.empty()) onLine_(std::exchange(pending_, {}));
      onEnd_();
      return;
    }
    pending_.append(buffer, static_cast<std::size_t>(count));
    std::size_t end;
    while ((end = pending_.find('\n')) != std::string::npos) {
      auto line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      onLine_(line);
    }
  }

  QSocketNotifier notifier_;
  std::function<void(const std::string &)> onLine_;
  std::function<void()> onEnd_;
  std::string pending_;
};

std::vector<std::string> words(const std::string &line) {
  std::istringstream stream(line);
  std::vector<std::string> out;
  for (std::string word; stream >> word;)
    out.push_back(word);
  return out;
}

QCoro::Task<> runConnect(SessionCoordinator *coordinator, std::string deviceID, std::string code, bool remember) {
  const auto refusal = co_await coordinator->connect(std::move(deviceID), std::move(code), remember);
  json reply = {{"reply", "connect"}};
  if (refusal) {
    reply["refused"] = farhand::errorDescription(*refusal);
  } else {
    reply["ok"] = true;
  }
  printLine(reply);
}

// The current peer connection's ICE path as its statistics report it: the chosen candidate pair's
// candidate types, this side's relay protocol, bytes and round trip (ICEPathStatistics' fields).
QCoro::Task<> runPrintICEPath(SessionCoordinator *coordinator) {
  QPointer<farhand::PeerSession> peer(coordinator->peer());
  if (!peer) {
    printError("no peer connection: no ICE path");
    co_return;
  }
  const auto path = co_await peer->icePathStatistics();
  if (!path) {
    printError("the statistics name no candidate pair");
    co_return;
  }
  json reply = path->toJson();
  reply["reply"] = "print-ice-path";
  printLine(reply);
}

// Answers the host user's prompt; the reply follows once the answer's actions are performed.
QCoro::Task<> runAnswer(SessionCoordinator *coordinator, std::string command, bool allow, std::string promptID) {
  const auto &open = coordinator->consentRequest();
  if (!open || open->promptID != promptID) {
    printError(open ? "the open prompt is not " + shortQuote(promptID) + ": nothing answered"
                    : "no consent prompt is open: nothing answered");
    co_return;
  }
  co_await coordinator->answerConsent(allow, std::move(promptID));
  printLine({{"reply", command}});
}

// The prompt as the application shows it, its instants in milliseconds since 1970.
json consentRequestLine(const farhand::ConsentRequest &request) {
  json line = {{"consentRequest", request.promptID},
               {"presentedAt", TolvaneCore::coreMilliseconds(request.presentedAt)},
               {"expiresAt", TolvaneCore::coreMilliseconds(request.expiresAt)},
               {"allowsAnswerAt", TolvaneCore::coreMilliseconds(request.allowsAnswerAt())},
               {"title", request.title()},
               {"message", farhand::ConsentRequest::message},
               {"countdown", request.countdown(request.presentedAt)}};
  if (const auto deviceID = request.deviceIDLine()) line["deviceIDLine"] = *deviceID;
  if (const auto fingerprint = request.fingerprintLine()) line["fingerprintLine"] = *fingerprint;
  if (const auto notice = request.notice()) line["notice"] = *notice;
  return line;
}

// Prints one line when the first frame of the track it watches is decoded (on the decoder's
// thread; the line is printed on the main thread, through the application's relay: it needs
// nothing of the reporter).
class FirstFrameReporter final : public farhand::VideoRenderer {
 public:
  void watch(std::shared_ptr<farhand::RemoteVideoTrack> track) {
    if (track == track_) return;
    if (track_) track_->removeRenderer(this);
    track_ = std::move(track);
    seen_.store(false);
    if (track_) track_->addRenderer(this);
  }
  ~FirstFrameReporter() override {
    if (track_) track_->removeRenderer(this);
  }
  void setSize(int, int) override {}
  void renderFrame(const farhand::VideoFrame &) override {
    if (seen_.exchange(true)) return;
    const auto at = std::chrono::steady_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at).count();
    farhand::platform::MainThreadRelay::application().post([ns] {
      printLine({{"event", "firstFrame"}, {"monotonicNs", ns}});
    });
  }

 private:
  std::shared_ptr<farhand::RemoteVideoTrack> track_;
  std::atomic<bool> seen_{false};
};

// The desktop of a run without a display: input is recorded instead of posted, the display is a
// 1920x1080 rectangle and the cursor the fake one; the capture falls back to the synthetic picture
// and the screen is never readable. It names itself X11, the kind of desktop it stands in for.
class DisplaylessDesktop final : public farhand::DesktopBackend {
 public:
  farhand::DesktopBackendKind kind() const override { return farhand::DesktopBackendKind::x11; }
  QString backendName() const override { return QStringLiteral("X11"); }
  QString permissionNotice() const override { return {}; }
  QStringList limitations() const override { return {}; }
  bool screenSharingStarted() const override { return true; }
  farhand::DesktopSharingStatus sharingStatus() const override { return farhand::DesktopSharingStatus::available; }
  void fillSeams(farhand::CoordinatorSeams &seams) override {
    if (!seams.eventSink) seams.eventSink = std::make_unique<farhand::RecordingEventSink>();
    if (!seams.displayTarget) seams.displayTarget = farhand::InputDisplayTarget{{0, 0, 1920, 1080}};
    if (!seams.cursorSource) seams.cursorSource = std::make_unique<farhand::platform::FakeSystemCursorSource>();
  }
};

}  // namespace

// What `connect` names: the Device ID (nine digits, grouped or not: "123456789", "123-456-789" or
// the spaced "123 456 789"), the access code (the rest) and the optional trailing "remember".
struct ConnectTarget {
  std::string deviceID;
  std::string accessCode;
  bool remember = false;
};

std::optional<ConnectTarget> connectTarget(std::vector<std::string> command) {
  ConnectTarget target;
  if (command.back() == "remember") {
    target.remember = true;
    command.pop_back();
  }
  std::size_t index = 1;
  int digits = 0;
  // The Device ID's words: digits and dashes only, until nine digits are collected.
  while (index < command.size() && digits < DeviceID::digitCount &&
         command[index].find_first_not_of("0123456789-") == std::string::npos) {
    digits += static_cast<int>(std::ranges::count_if(command[index], [](char c) { return c >= '0' && c <= '9'; }));
    target.deviceID += (target.deviceID.empty() ? "" : " ") + command[index++];
  }
  if (target.deviceID.empty() || index >= command.size()) return std::nullopt;
  for (; index < command.size(); ++index)
    target.accessCode += (target.accessCode.empty() ? "" : " ") + command[index];
  return target;
}

// The pointer event of the remote-screen view at a normalised point of the host's screen.
farhand::RemotePointerEvent pointerAt(double x, double y, farhand::PointerEventKind kind, int clickCount = 1) {
  farhand::RemotePointerEvent event;
  event.sample.normalized = QPointF(x, y);
  event.sample.insideVideo = true;
  event.kind = kind;
  event.clickCount = clickCount;
  return event;
}

std::optional<double> number(const std::string &text) {
  try {
    std::size_t used = 0;
    const double value = std::stod(text, &used);
    if (used == text.size() && std::isfinite(value)) return value;
  } catch (const std::exception &) {
  }
  return std::nullopt;
}

// The identity folder of this run: --folder, else a new temporary folder that `temporary` keeps
// (and removes at exit); none, said on standard error, when no temporary folder can be made.
std::optional<std::filesystem::path> identityFolder(const Options &options, std::optional<QTemporaryDir> &temporary) {
  if (options.folder) return *options.folder;
  temporary.emplace(QDir::tempPath() + QStringLiteral("/fh-session-XXXXXX"));
  if (!temporary->isValid()) {
    std::cerr << "fh-session: could not make a temporary identity folder" << std::endl;
    return std::nullopt;
  }
  return temporary->path().toStdString();
}

// A developer identity folder keeps its key in identity.json and its secrets in owner-only files
// beside it: nothing touches the Secret Service. None, said on standard error, when it cannot be
// opened.
std::unique_ptr<IdentityStore> openIdentity(const std::filesystem::path &folder, InMemoryDeviceKeyStore &deviceKeys) {
  try {
    return std::make_unique<IdentityStore>(IdentityFileStore(folder), deviceKeys, std::nullopt, true);
  } catch (const std::exception &error) {
    std::cerr << "fh-session: " << error.what() << std::endl;
    return nullptr;
  }
}

// The first line: the desktop backend in use, what the system asks and what the backend cannot do.
void printDesktop(const farhand::DesktopBackend &desktop) {
  json line = {{"desktopBackend", desktop.backendName().toStdString()},
               {"permissionNotice", desktop.permissionNotice().toStdString()},
               {"limitations", json::array()}};
  for (const QString &limitation : desktop.limitations())
    line["limitations"].push_back(limitation.toStdString());
  printLine(line);
}

FHConfig sessionConfig(const Options &options) {
  FHConfig config(*options.api, FHConfig::localDeviceLabel());
  config.forceTURNRelay = options.relayOnly;
  if (options.iceFailureGraceSeconds) config.iceFailureGrace = FHConfig::Seconds(*options.iceFailureGraceSeconds);
  return config;
}

// Prints every coordinator event (and an unreachable service, and each consent prompt), follows
// the incoming video for the first-frame line, then calls `afterEach`.
void printEvents(SessionCoordinator &coordinator, FirstFrameReporter &firstFrames, std::function<void()> afterEach) {
  coordinator.setOnEvent(
      [&coordinator, &firstFrames, afterEach = std::move(afterEach)](const farhand::CoordinatorEvent &event) {
        printLine(farhand::describe(event));
        if (const auto *lost = std::get_if<farhand::coordinator_event::SignalingDisconnected>(&event)) {
          const auto *error = lost->failure ? lost->failure->signalingError() : nullptr;
          if (error && error->kind() == farhand::SignalingError::Kind::unreachable)
            printLine({{"event", "serviceUnreachable"}, {"address", error->detail()}, {"reason", error->reason()}});
        }
        if (const auto *video = std::get_if<farhand::coordinator_event::RemoteVideo>(&event)) {
          firstFrames.watch(video->present && coordinator.peer() ? coordinator.peer()->remoteVideoTrack() : nullptr);
        }
        if (const auto *prompt = std::get_if<farhand::coordinator_event::ConsentRequested>(&event))
          printLine(consentRequestLine(prompt->request));
        afterEach();
      });
  coordinator.setOnAccessCodeRequired([](const std::string &reason) {
    printLine({{"reply", "access-code-required"}, {"reason", reason}});
  });
}

// The commands of standard input (the file's header lists them), over one coordinator: each is
// checked, then carried out and answered, or refused with an error reply. Main thread.
class SessionCommands {
 public:
  SessionCommands(SessionCoordinator &coordinator, IdentityStore &identity, farhand::platform::Pasteboard &pasteboard,
                  const farhand::platform::PlatformAssembly &assembly, fhsession::RemotePixelProbe &pixelProbe,
                  QCoreApplication &app)
      : coordinator_(coordinator),
        identity_(identity),
        pasteboard_(pasteboard),
        assembly_(assembly),
        pixelProbe_(pixelProbe),
        app_(app) {}

  void handle(const std::string &line) {
    if (!isUtf8(line)) {
      printError("the line is not valid UTF-8: nothing done");
      return;
    }
    const auto command = words(line);
    if (command.empty()) return;
    const auto &name = command[0];
    static const std::set<std::string> inputCommands{"click", "move", "scroll", "key", "gesture"};
    if (inputCommands.contains(name) && !isHost() && !inSession()) {
      printError("no session is open: " + name + " sent nothing");
      return;
    }
    if (!sessionCommand(command, line) && !inputCommand(command, line) && !diagnosticCommand(command))
      printError("unknown command or wrong arguments: " + shortQuote(name));
  }

 private:
  using Words = std::vector<std::string>;

  bool isHost() const { return coordinator_.role() == TolvaneCore::SessionRole::Host; }
  // Whether a session's channel is open for the controller's input and pings.
  bool inSession() const { return coordinator_.peer() != nullptr && coordinator_.dataChannelsOpen(); }
  static void reply(const std::string &name) { printLine({{"reply", name}}); }

  // connect, help, disconnect, stop, start, watch, unwatch, print-*, allow, deny, set-consent and
  // quit; false when the line is none of them.
  bool sessionCommand(const Words &command, const std::string &line) {
    const auto &name = command[0];
    const std::size_t size = command.size();
    if (name == "connect" && size >= 3) {
      connect(command, line);
    } else if (name == "help" && size == 1) {
      printLine({{"reply", name}, {"commands", commandList}});
    } else if (name == "disconnect" && size <= 2) {
      coordinator_.disconnect(size == 2 ? command[1] : "user_ended");
      reply(name);
    } else if (name == "stop" && size == 1) {
      coordinator_.stop();
      reply(name);
    } else if (name == "start" && size == 1) {
      coordinator_.start();
      reply(name);
    } else if (name == "watch" && size == 2) {
      coordinator_.presence().watch(command[1]);
      reply(name);
    } else if (name == "unwatch" && size == 1) {
      coordinator_.presence().stopWatching();
      reply(name);
    } else if (name == "print-device-id" && size == 1) {
      printLine({{"reply", name}, {"deviceID", identity_.deviceID()}});
    } else if (name == "print-access-code" && size == 1 && isHost()) {
      printLine({{"reply", name}, {"accessCode", identity_.formattedAccessCode()}});
    } else if ((name == "allow" || name == "deny") && size == 2 && isHost()) {
      runAnswer(&coordinator_, name, name == "allow", command[1]);
    } else if (name == "set-consent" && size == 2 && (command[1] == "on" || command[1] == "off") && isHost()) {
      coordinator_.setConsentRequired(command[1] == "on");
      printLine({{"reply", name}, {"consentRequired", coordinator_.consentRequired()}});
    } else if (name == "quit" && size == 1) {
      app_.quit();
    } else {
      return false;
    }
    return true;
  }

  // click, move, scroll, key, gesture, clipboard-set and quality; false when the line is none of them.
  bool inputCommand(const Words &command, const std::string &line) {
    const auto &name = command[0];
    const std::size_t size = command.size();
    if ((name == "click" && (size == 3 || size == 4)) || (name == "move" && size == 3)) {
      pointer(command);
    } else if (name == "scroll" && size == 3) {
      scroll(command);
    } else if (name == "key" && (size == 2 || size == 3)) {
      key(command);
    } else if (name == "gesture" && size == 2) {
      const auto gesture = farhand::gestureFromWire(command[1]);
      if (!gesture) {
        printError("unknown gesture " + shortQuote(command[1]));
        return true;
      }
      coordinator_.sendGesture(*gesture);
      reply(name);
    } else if (name == "clipboard-set" && size >= 2) {
      // The rest of the line, as typed.
      pasteboard_.writeText(line.substr(line.find(name) + name.size() + 1));
      reply(name);
    } else if (name == "quality" && size == 2) {
      const auto mode = farhand::qualityWireModeFromRawValue(command[1]);
      if (!mode) {
        printLine({{"reply", "error"}, {"message", "quality takes auto, sharp or smooth"}});
        return true;
      }
      coordinator_.setQuality(*mode);
      reply(name);
    } else {
      return false;
    }
    return true;
  }

  // force-ice-restart, drop-signaling-socket, sample-remote-pixel, send-ping, print-ice-path and
  // media-ready; false
  // when the line is none of them.
  bool diagnosticCommand(const Words &command) {
    const auto &name = command[0];
    const std::size_t size = command.size();
    if (name == "force-ice-restart" && size == 1) {
      coordinator_.forceICERestart();
      reply(name);
    } else if (name == "drop-signaling-socket" && size == 1) {
      coordinator_.dropSignalingSocket();
      reply(name);
    } else if (name == "sample-remote-pixel" && size == 3) {
      sampleRemotePixel(command);
    } else if (name == "send-ping" && size == 1) {
      sendPing();
    } else if (name == "print-ice-path" && size == 1) {
      runPrintICEPath(&coordinator_);
    } else if (name == "media-ready" && size == 1) {
      const auto *factory =
          dynamic_cast<const farhand::platform::WebRtcBinPeerConnectionFactory *>(&assembly_.peerConnections());
      printLine({{"reply", name}, {"ready", factory == nullptr || factory->prepared()}});
    } else {
      return false;
    }
    return true;
  }

  void connect(const Words &command, const std::string &line) {
    const auto target = connectTarget(command);
    if (!target) {
      printError("unknown command or wrong arguments: " + shortQuote(line));
      return;
    }
    const auto phase = coordinator_.phase().kind();
    using Kind = TolvaneCore::SessionPhase::Kind;
    if (phase != Kind::Idle && phase != Kind::Closed) {
      printError("a session is already under way (" + farhand::describe(coordinator_.phase()).get<std::string>() +
                 "): nothing done");
      return;
    }
    // As the application does: the computer connected to is watched, so its presence reaches the
    // session (the ICE restart is carried out again once it is back).
    coordinator_.presence().watch(target->deviceID);
    runConnect(&coordinator_, target->deviceID, target->accessCode, target->remember);
  }

  // click X Y [COUNT] and move X Y.
  void pointer(const Words &command) {
    const auto x = number(command[1]);
    const auto y = number(command[2]);
    const auto count = command.size() == 4 ? number(command[3]) : std::optional<double>(1);
    if (!x || !y || !count || *count < 1 || *count > 3) {
      printLine({{"reply", "error"}, {"message", "bad coordinates or click count"}});
      return;
    }
    using Kind = farhand::PointerEventKind;
    if (command[0] == "move") {
      coordinator_.sendPointer(pointerAt(*x, *y, Kind::move));
    } else {
      coordinator_.sendPointer(pointerAt(*x, *y, Kind::down, static_cast<int>(*count)));
      coordinator_.sendPointer(pointerAt(*x, *y, Kind::up, static_cast<int>(*count)));
    }
    reply(command[0]);
  }

  void scroll(const Words &command) {
    const auto dx = number(command[1]);
    const auto dy = number(command[2]);
    if (!dx || !dy) {
      printLine({{"reply", "error"}, {"message", "bad scroll deltas"}});
      return;
    }
    auto event = pointerAt(0.5, 0.5, farhand::PointerEventKind::scroll);
    event.scrollDelta = QSizeF(*dx, *dy);
    coordinator_.sendPointer(event);
    reply(command[0]);
  }

  void key(const Words &command) {
    const auto code = number(command[1]);
    const auto mods = command.size() == 3 ? number(command[2]) : std::optional<double>(0);
    if (!code || !mods || *code < 0 || *code > 65535 || *mods < 0 || *mods > 4294967295.0) {
      printLine({{"reply", "error"}, {"message", "bad key code or modifiers"}});
      return;
    }
    const auto keycode = static_cast<std::uint16_t>(*code);
    const farhand::KeyModifiers modifiers{static_cast<std::int64_t>(*mods)};
    coordinator_.sendKey(true, keycode, modifiers);
    coordinator_.sendKey(false, keycode, modifiers);
    reply(command[0]);
  }

  void sampleRemotePixel(const Words &command) {
    const auto x = number(command[1]);
    const auto y = number(command[2]);
    const auto sample = x && y ? pixelProbe_.sample(*x, *y) : std::nullopt;
    if (!sample) {
      printLine({{"reply", "error"}, {"message", "no remote frame yet or bad coordinates"}});
      return;
    }
    printLine({{"reply", command[0]},
               {"y", sample->y},
               {"u", sample->u},
               {"v", sample->v},
               {"width", sample->width},
               {"height", sample->height},
               {"frames", sample->frames}});
  }

  void sendPing() {
    if (!inSession()) {
      printError("no session is open: no ping sent");
      return;
    }
    const auto failure = coordinator_.sendPing();
    json answer = {{"reply", "send-ping"}};
    if (failure) answer["failed"] = failure->text();
    printLine(answer);
  }

  SessionCoordinator &coordinator_;
  IdentityStore &identity_;
  farhand::platform::Pasteboard &pasteboard_;
  const farhand::platform::PlatformAssembly &assembly_;
  fhsession::RemotePixelProbe &pixelProbe_;
  QCoreApplication &app_;
};

// The platform parts of this run: without a display the clipboard is `privatePasteboard` and the
// desktop records input instead of posting it; on a Wayland session without an X display, the
// portal. The screen-sharing choice is not remembered across runs of this tool.
farhand::platform::PlatformAssembly::Overrides platformOverrides(bool hasDisplay, bool onPortal,
                                                                 farhand::platform::Pasteboard &privatePasteboard) {
  farhand::platform::PlatformAssembly::Overrides overrides;
  if (!hasDisplay) overrides.pasteboard = &privatePasteboard;
  overrides.makeDesktopBackend =
      [hasDisplay, onPortal](farhand::platform::PortalRestoreTokenStore) -> std::unique_ptr<farhand::DesktopBackend> {
    if (onPortal) return std::make_unique<farhand::platform::PortalDesktopBackend>();
    if (hasDisplay) return std::make_unique<farhand::platform::X11DesktopBackend>();
    return std::make_unique<DisplaylessDesktop>();
  };
  return overrides;
}

// With a display the process is a GUI one on it (xcb), for the display's clipboard.
std::unique_ptr<QCoreApplication> makeApplication(int &argc, char **argv, bool hasDisplay) {
  if (!hasDisplay) return std::make_unique<QCoreApplication>(argc, argv);
  qputenv("QT_QPA_PLATFORM", "xcb");
  return std::make_unique<QGuiApplication>(argc, argv);
}

// A host asks its user before each session unless it runs unattended, and its own access code
// never leaves through clipboard sync.
void prepareHost(SessionCoordinator &coordinator, IdentityStore &identity, farhand::ClipboardSecrets &secrets,
                 bool unattended) {
  coordinator.setConsentRequired(!unattended);
  const auto keepCodeOut = [&secrets, &identity] { secrets.replace({identity.accessCode()}); };
  keepCodeOut();
  QObject::connect(&identity, &IdentityStore::accessCodeChanged, &coordinator, keepCodeOut);
}

// The session on the running application; everything it made is gone on return.
int runSession(QCoreApplication &app, int argc, char **argv, bool hasDisplay, bool onPortal) {
  const Options options = parse(argc, argv);

  std::optional<QTemporaryDir> temporary;
  const auto folder = identityFolder(options, temporary);
  if (!folder) return 1;
  InMemoryDeviceKeyStore deviceKeys;
  const std::unique_ptr<IdentityStore> identity = openIdentity(*folder, deviceKeys);
  if (!identity) return 1;

  // The platform parts come from the assembly.
  farhand::platform::FakePasteboard privatePasteboard;
  const farhand::platform::PlatformAssembly assembly(platformOverrides(hasDisplay, onPortal, privatePasteboard));
  farhand::platform::Pasteboard &pasteboard = assembly.pasteboard();
  farhand::CoordinatorSeams seams;
  seams.pasteboard = &pasteboard;
  seams.clipboardSecrets = &assembly.clipboardSecrets();
  farhand::PeerSessionOptions peerOptions{.pinLoopbackForTests = options.pinLoopback};
  if (options.iceOutageDeadlineSeconds)
    peerOptions.outageDeadline = std::chrono::milliseconds(std::llround(*options.iceOutageDeadlineSeconds * 1000));
  seams.peerSessions =
      std::make_unique<farhand::ConnectionPeerSessionFactory>(assembly.peerConnections(), peerOptions);
  if (options.answerDelay) {
    seams.signaling = std::make_unique<fhsession::DelayedAnswerSignaling>(
        std::make_unique<farhand::CoordinatorSignalingClient>(sessionConfig(options), *identity,
                                                              identity->hostKeyPins(), *options.role),
        *options.answerDelay);
  }
  const std::unique_ptr<farhand::DesktopBackend> desktop = assembly.makeDesktopBackend();
  printDesktop(*desktop);
  desktop->fillSeams(seams);

  const auto capture =
      options.capture.value_or(hasDisplay || onPortal ? farhand::CaptureSourceKind::screen
                                                      : farhand::CaptureSourceKind::synthetic);
  FirstFrameReporter firstFrames;  // outlives the coordinator, whose events reach it
  SessionCoordinator coordinator(*identity, *options.role, sessionConfig(options), capture, std::move(seams));
  if (*options.role == TolvaneCore::SessionRole::Host)
    prepareHost(coordinator, *identity, assembly.clipboardSecrets(), options.unattended);
  // Keeps this computer awake as the application does: at start-up and after every event.
  const farhand::AppRole appRole =
      *options.role == TolvaneCore::SessionRole::Host ? farhand::AppRole::host : farhand::AppRole::controller;
  farhand::StayAwake stayAwake(assembly.makePowerBackend());
  const auto keepAwake = [&] {
    stayAwake.update(appRole, coordinator.signalingState().isAuthenticated(), coordinator.phase());
  };
  printEvents(coordinator, firstFrames, keepAwake);
  fhsession::printPropertyChanges(coordinator, printLine);
  // A controller keeps the newest frame of the host's picture for sample-remote-pixel.
  fhsession::RemotePixelProbe pixelProbe;
  QObject::connect(&coordinator, &SessionCoordinator::hasRemoteVideoChanged, [&] {
    if (coordinator.hasRemoteVideo() && coordinator.peer()) pixelProbe.attach(coordinator.peer()->remoteVideoTrack());
  });

  SessionCommands commands(coordinator, *identity, pasteboard, assembly, pixelProbe, app);
  CommandReader reader([&commands](const std::string &line) { commands.handle(line); }, [&app] { app.quit(); });
  TerminationSignals terminationSignals([&app](int number) { app.exit(128 + number); });

  coordinator.start();
  keepAwake();
  printLine({{"reply", "ready"}, {"role", TolvaneCore::rawValue(*options.role)}});
  const int status = app.exec();
  coordinator.stop();
  return status;
}

int main(int argc, char **argv) {
  if (const auto done = ToolCommandLine::answerHelp(argc, argv, usage)) return *done;
  if (const auto refused = ToolCommandLine::refuseUnknownOption(argc, argv, "fh-session",
                                                                {{"--pin-loopback"},
                                                                 {"--synthetic"},
                                                                 {"--unattended"},
                                                                 {"--relay-only"},
                                                                 {"--api", true},
                                                                 {"--role", true},
                                                                 {"--ice-failure-grace", true},
                                                                 {"--ice-outage-deadline", true},
                                                                 {"--answer-delay", true},
                                                                 {"--folder", true},
                                                                 {"--capture", true}}))
    return *refused;
  const bool hasDisplay = std::getenv("DISPLAY") != nullptr && *std::getenv("DISPLAY") != '\0';
  // A display that is named but does not open is refused, rather than left to the toolkit's abort.
  if (hasDisplay) {
    if (const auto refused = ToolCommandLine::refuseWithoutDisplay("fh-session")) return *refused;
  }
  // A Wayland session without an X display is shared through the desktop portal. (Unlike the
  // application, a named X display wins: the tests run a controller on Xvfb inside a Wayland stack.)
  const bool onPortal =
      !hasDisplay && farhand::DesktopBackend::kindFromEnvironment() == farhand::DesktopBackendKind::portal;
  const std::unique_ptr<QCoreApplication> application = makeApplication(argc, argv, hasDisplay);
  const int status = runSession(*application, argc, argv, hasDisplay, onPortal);
  // The coordinator's clock and owners posted their last work while they went.
  farhand::EventLoopDrain::afterTeardown();
  return status;
}
