// Connect time: from the controller's connect command to the first frame the controller decodes,
// with a real host and controller SessionCoordinator in one process against the loopback test
// service (real signalling over WebSocket, the access-code exchange, signed descriptions, WebRTC on
// loopback, the host's test picture, consent off).
//
// Beside it, the same stages done by hand over the same real pieces with nothing in between: the
// grant round trip, the exchange's three relayed steps, offer and answer with ICE (signed and
// verified as the coordinator does, until the controller's ICE is connected) and the first decoded
// frame after that. The sum of those parts is the baseline: the ratio of the coordinator's median
// to it is what the coordinator adds between the stages. The coordinator's own stage times (from
// its events: granted, exchange completed, ICE connected) are printed beside the parts.
//
// Each iteration runs one whole session by hand and then one between the coordinators, each ended
// before the next, so both meet the same load.
//
// A second benchmark times the same connect with host and controller in separate fresh processes
// (two fh-session processes started anew for every session, on the same loopback test service), as
// a user meets it: from the controller's connect command to the first frame it decodes, with its
// stages taken from the controller's printed events (granted, exchange completed, answer
// installed, ICE connected, first frame), the connect sent once both processes report their media
// prepared (see fh-session's media-ready). It prints p50 and p95 of every stage and names the stages
// that keep the total above its 200 ms goal.
#include <benchmark/benchmark.h>
#include <gst/gst.h>
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "../../tools/ToolCommandLine.h"
#include "../Percentile.h"
#include "FakePasteboard.h"
#include "FakeSystemCursorSource.h"
#include "FarHandCore/Capture/SyntheticFrameSource.h"
#include "FarHandCore/Config/WrittenURL.h"
#include "FarHandCore/Identity/IdentityFileStore.h"
#include "FarHandCore/Identity/IdentityStore.h"
#include "FarHandCore/Identity/InMemoryDeviceKeyStore.h"
#include "FarHandCore/Input/ClipboardSecrets.h"
#include "FarHandCore/Input/RecordingEventSink.h"
#include "FarHandCore/Protocol/ICEPayload.h"
#include "FarHandCore/Protocol/PakePayload.h"
#include "FarHandCore/Protocol/SDPPayload.h"
#include "FarHandCore/Signaling/ConnectionPeerSessionFactory.h"
#include "FarHandCore/Signaling/SessionCoordinator.h"
#include "FarHandCore/Transport/QualityProfile.h"
#include "Platform/PlatformAssembly.h"
#include "TestService.h"
#include "TolvaneCore/DevicePublicKey.h"
#include "TolvaneCore/PakeExchange.h"
#include "TolvaneCore/SdpAuth.h"

namespace {

using tamberlowen::bench::percentile;

// The platform parts not replaced by fakes (the WebRTC peer connections), from the one assembly.
const farhand::platform::PlatformAssembly &platformParts() {
  static const farhand::platform::PlatformAssembly assembly;
  return assembly;
}

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using farhand::SessionCoordinator;
using TolvaneCore::SessionRole;

constexpr auto kStageLimit = 30s;
const char *const kStages[] = {"grant", "exchange", "offer/answer + ICE", "first frame after ICE"};
constexpr int kStageCount = 4;

double millis(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Per stage, the times of every measured session; index kStageCount holds the totals.
using StageTimes = std::array<std::vector<double>, kStageCount + 1>;
StageTimes coordinatorTimes;
StageTimes partTimes;

// Runs the event loop until `done` or the limit; `pump` runs on every turn.
std::function<void()> pump;
bool runUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = kStageLimit) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    if (pump) pump();
    QThread::usleep(100);
  }
  return true;
}

template <typename T>
QCoro::Task<> storeInto(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out) {
  *out = co_await std::move(task);
}

// The task's result, or none when it did not finish within the limit.
template <typename T>
std::optional<T> wait(QCoro::Task<T> task) {
  auto out = std::make_shared<std::optional<T>>();
  storeInto(std::move(task), out);
  runUntil([&] { return out->has_value(); });
  return *out;
}

// Notes the moment the first decoded frame reaches it (on the decoder's thread).
struct FirstFrame final : farhand::VideoRenderer {
  std::atomic<Clock::rep> at{0};
  void setSize(int, int) override {}
  void renderFrame(const farhand::VideoFrame &) override {
    Clock::rep none = 0;
    at.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
  }
  bool seen() const { return at.load() != 0; }
  Clock::time_point when() const { return Clock::time_point(Clock::duration(at.load())); }
  void reset() { at.store(0); }
};

// One installation: a developer identity in a folder of its own (no Secret Service).
struct Installation {
  QTemporaryDir folder;
  InMemoryDeviceKeyStore deviceKeys;
  std::unique_ptr<IdentityStore> identity =
      std::make_unique<IdentityStore>(IdentityFileStore(folder.path().toStdString()), deviceKeys, std::nullopt, true);
};

FHConfig configFor(const farhand::testservice::TestService &service) {
  return FHConfig(*WrittenURL::parse(QStringLiteral("http://127.0.0.1:%1").arg(service.port())),
                  QStringLiteral("bench"));
}

std::unique_ptr<farhand::PeerSessionFactory> loopbackPeers() {
  return std::make_unique<farhand::ConnectionPeerSessionFactory>(
      platformParts().peerConnections(),
      farhand::PeerSessionOptions{.pinLoopbackForTests = true});
}

// --- the coordinators ---

struct CoordinatorSide {
  CoordinatorSide(SessionRole role, const FHConfig &config) {
    farhand::CoordinatorSeams seams;
    seams.pasteboard = &pasteboard;
    seams.clipboardSecrets = &clipboardSecrets;
    seams.peerSessions = loopbackPeers();
    seams.eventSink = std::make_unique<farhand::RecordingEventSink>();
    seams.displayTarget = farhand::InputDisplayTarget{{0, 0, 1920, 1080}};
    seams.cursorSource = std::make_unique<farhand::platform::FakeSystemCursorSource>();
    coordinator = std::make_unique<SessionCoordinator>(*installation.identity, role, config,
                                                       farhand::CaptureSourceKind::synthetic, std::move(seams));
  }
  ~CoordinatorSide() {
    coordinator->setOnEvent(nullptr);
    coordinator->stop();
  }
  TolvaneCore::SessionPhase::Kind phase() const { return coordinator->phase().kind(); }

  Installation installation;
  farhand::platform::FakePasteboard pasteboard;
  farhand::ClipboardSecrets clipboardSecrets;
  std::unique_ptr<SessionCoordinator> coordinator;
};

// Sessions between the two coordinators; each one is ended before the next.
class CoordinatorRun {
 public:
  explicit CoordinatorRun(const FHConfig &config)
      : host_(SessionRole::Host, config), controller_(SessionRole::Controller, config) {
    host_.coordinator->setConsentRequired(false);
    controller_.coordinator->setOnEvent([this](const farhand::CoordinatorEvent &event) { observe(event); });
    host_.coordinator->start();
    controller_.coordinator->start();
  }
  ~CoordinatorRun() {
    if (track_) track_->removeRenderer(&firstFrame_);
  }

  bool signedIn() const {
    return host_.coordinator->signalingState().isAuthenticated() &&
           controller_.coordinator->signalingState().isAuthenticated();
  }

  // One session from the connect command to the first decoded frame, then its end. Answers what
  // went wrong, or nothing once the times are recorded.
  std::optional<std::string> session() {
    marks_.clear();
    firstFrame_.reset();
    const auto start = Clock::now();
    wait(controller_.coordinator->connect(host_.installation.identity->deviceID(),
                                          host_.installation.identity->accessCode()));
    if (!runUntil([&] { return firstFrame_.seen(); })) return "no decoded frame reached the controller";
    const auto end = firstFrame_.when();
    if (marks_.size() != 3) return "a stage of the session was not reported";
    const double stages[] = {millis(start, marks_["granted"]), millis(marks_["granted"], marks_["exchanged"]),
                             millis(marks_["exchanged"], marks_["ice"]), millis(marks_["ice"], end)};
    for (int i = 0; i < kStageCount; ++i)
      coordinatorTimes[i].push_back(stages[i]);
    coordinatorTimes[kStageCount].push_back(millis(start, end));

    if (track_) track_->removeRenderer(&firstFrame_);
    track_.reset();
    controller_.coordinator->disconnect("user_ended");
    if (!runUntil([&] {
          return controller_.phase() == TolvaneCore::SessionPhase::Kind::Closed &&
                 host_.phase() == TolvaneCore::SessionPhase::Kind::Closed;
        })) {
      return "the session did not end";
    }
    runUntil([] { return false; }, 200ms);  // the torn-down connections go away
    return std::nullopt;
  }

 private:
  void observe(const farhand::CoordinatorEvent &event) {
    namespace ev = farhand::coordinator_event;
    const auto now = Clock::now();
    if (std::holds_alternative<ev::SessionGranted>(event)) marks_.try_emplace("granted", now);
    if (std::holds_alternative<ev::PakeCompleted>(event)) marks_.try_emplace("exchanged", now);
    if (const auto *ice = std::get_if<ev::ICE>(&event); ice && (ice->state == TolvaneCore::ICELinkState::Connected ||
                                                                ice->state == TolvaneCore::ICELinkState::Completed)) {
      marks_.try_emplace("ice", now);
    }
    if (const auto *video = std::get_if<ev::RemoteVideo>(&event); video && video->present) {
      track_ = controller_.coordinator->peer()->remoteVideoTrack();
      if (track_) track_->addRenderer(&firstFrame_);
    }
  }

  CoordinatorSide host_;
  CoordinatorSide controller_;
  FirstFrame firstFrame_;
  std::shared_ptr<farhand::RemoteVideoTrack> track_;
  std::map<std::string, Clock::time_point> marks_;
};

// --- the same stages by hand ---

// A signalling client of an installation of its own, keeping what it receives.
struct Endpoint final : farhand::CoordinatorSignalingDelegate {
  Endpoint(SessionRole role, const FHConfig &config)
      : signaling(SessionCoordinator::makeSignaling(*installation.identity, role, config)) {
    signaling->setDelegate(this);
    signaling->start();
  }
  ~Endpoint() override {
    signaling->setDelegate(nullptr);
    signaling->stop("done");
  }
  void signalingDidChangeState(const farhand::SignalingState &) override {}
  void signalingDidAuthenticate(const farhand::HelloOKPayload &) override {}
  void signalingDidDisconnect(const std::optional<farhand::SignalingFailure> &) override {}
  void signalingDidReceive(const farhand::Envelope &frame) override { inbox.push_back(frame); }

  std::optional<farhand::Envelope> take(const std::string &type) {
    const auto found =
        std::find_if(inbox.begin(), inbox.end(), [&](const farhand::Envelope &frame) { return frame.type == type; });
    if (found == inbox.end()) return std::nullopt;
    auto frame = *found;
    inbox.erase(found);
    return frame;
  }
  IdentityStore &identity() { return *installation.identity; }

  Installation installation;
  std::unique_ptr<farhand::CoordinatorSignaling> signaling;
  std::deque<farhand::Envelope> inbox;
};

// One side's peer connection of a hand-made session.
struct BarePeer final : farhand::PeerSessionDelegate {
  BarePeer(Endpoint &endpoint, SessionRole role, std::string sessionID)
      : endpoint(endpoint), sessionID(std::move(sessionID)) {
    const bool controller = role == SessionRole::Controller;
    session = loopbackPeers()->makePeerSession(
        {}, controller, controller ? farhand::PeerMediaRole::receiveScreen : farhand::PeerMediaRole::sendScreen, false);
    session->setDelegate(this);
  }
  ~BarePeer() override {
    if (track) track->removeRenderer(renderer);
    if (picture) picture->stop();
    session->setDelegate(nullptr);
    session->close();
  }
  void didCreateLocalDescription(farhand::PeerSession &, const std::string &, const std::string &, bool) override {}
  void didGatherCandidate(farhand::PeerSession &, const std::string &candidate, const std::optional<std::string> &mid,
                          std::optional<int> index) override {
    // A candidate lost on the way only slows the attempt, which the measurement shows.
    (void)endpoint.signaling->sendICE(sessionID, candidate, mid,
                                      index ? std::optional<std::int64_t>(*index) : std::nullopt);
  }
  void didChangeICEState(farhand::PeerSession &, TolvaneCore::ICELinkState state) override {
    if (!iceUp && (state == TolvaneCore::ICELinkState::Connected || state == TolvaneCore::ICELinkState::Completed))
      iceUp = Clock::now();
  }
  void didOpenDataChannel(farhand::PeerSession &, const std::string &) override {}
  void didReceiveCtrl(farhand::PeerSession &, const farhand::Envelope &) override {}
  void peerSessionDidReceiveRemoteVideo(farhand::PeerSession &peer) override {
    track = peer.remoteVideoTrack();
    if (track && renderer) track->addRenderer(renderer);
  }

  // The host's test picture into the connection, as the coordinator's capture does.
  void startPicture() {
    picture = std::make_unique<farhand::SyntheticFrameSource>();
    picture->onFrame = [this](std::shared_ptr<const farhand::PixelBuffer> frame, std::int64_t timeNs) {
      session->submit(std::move(frame), timeNs);
    };
    (void)picture->start();  // a picture that does not start shows as no first frame
    session->apply(
        farhand::QualityProfile::profile(farhand::QualityWireMode::automatic, picture->width(), picture->height()));
  }

  Endpoint &endpoint;
  std::string sessionID;
  std::unique_ptr<farhand::PeerSession> session;
  std::unique_ptr<farhand::SyntheticFrameSource> picture;
  FirstFrame *renderer = nullptr;
  std::shared_ptr<farhand::RemoteVideoTrack> track;
  std::optional<Clock::time_point> iceUp;
};

// What a hand-made session needs to check and sign its descriptions.
struct Signer {
  Endpoint *endpoint;
  TolvaneCore::PakeExchange *exchange;
  std::string peerKey;  // canonical
};

std::optional<std::string> failure;

void sendMade(const Signer &signer, BarePeer *peer,
              const farhand::PeerSessionResult<farhand::PeerSession::LocalDescription> &made) {
  if (!made.ok()) {
    failure = made.error().text();
    return;
  }
  const auto signature =
      TolvaneCore::SdpAuth::sign(*signer.exchange, peer->sessionID, made->type, made->sdp,
                                 signer.endpoint->identity().signer(), signer.endpoint->identity().publicKeyBase64());
  if (signer.endpoint->signaling->sendSDP(peer->sessionID, made->type, made->sdp, false, signature))
    failure = "an sdp could not be sent";
}

// (One co_await per statement: GCC 12 mishandles temporaries of a co_await inside a conditional.)
QCoro::Task<> sendSigned(Signer signer, BarePeer *peer, bool offer) {
  if (offer) {
    const auto made = co_await peer->session->createOffer(false);
    sendMade(signer, peer, made);
  } else {
    const auto made = co_await peer->session->createAnswer();
    sendMade(signer, peer, made);
  }
}

QCoro::Task<> installRemote(Signer signer, BarePeer *peer, farhand::SDPPayload payload) {
  const auto signature = payload.signature();
  if (!signature) {
    failure = "an unsigned sdp";
    co_return;
  }
  try {
    TolvaneCore::SdpAuth::verify(*signer.exchange, payload.sessionId, payload.sdpType, payload.sdp, *signature,
                                 signer.peerKey);
  } catch (const std::exception &error) {
    failure = error.what();
    co_return;
  }
  const auto refused =
      co_await peer->session->setRemoteDescription(payload.sdpType, payload.sdp, signature->fingerprints);
  if (refused) {
    failure = refused->text();
    co_return;
  }
  if (payload.sdpType == "offer") co_await sendSigned(signer, peer, false);
}

// Hands every relayed candidate to its peer connection.
void relayCandidates(Endpoint &endpoint, BarePeer *peer) {
  while (auto frame = endpoint.take("ice")) {
    if (!peer) continue;
    if (auto payload = frame->decodePayload<farhand::ICEPayload>(); payload.ok()) {
      // A refused candidate only slows the attempt, which the measurement shows.
      (void)peer->session->addCandidate(payload->candidate, payload->sdpMid, payload->sdpMLineIndex);
    }
  }
}

// The same stages by hand over two signalling endpoints of their own.
class HandRun {
 public:
  explicit HandRun(const FHConfig &config)
      : host_(SessionRole::Host, config), controller_(SessionRole::Controller, config) {}

  bool signedIn() {
    if (!host_.signaling->state().isAuthenticated() || !controller_.signaling->state().isAuthenticated()) return false;
    hostID_ = host_.identity().deviceID();
    hostKey_ = TolvaneCore::DevicePublicKey::canonical(host_.identity().publicKeyBase64());
    controllerKey_ = TolvaneCore::DevicePublicKey::canonical(controller_.identity().publicKeyBase64());
    return true;
  }

  // One session, stage after stage; answers what went wrong, or nothing once the times are recorded.
  std::optional<std::string> session() {
    failure.reset();
    firstFrame_.reset();
    Attempt attempt;

    // Grant: the controller's connect request and the service's answer.
    const auto start = Clock::now();
    auto granted = wait(controller_.signaling->connectRequest(hostID_));
    if (!granted || !std::holds_alternative<farhand::SessionGrantPayload>(*granted)) return std::string("no grant");
    const auto grantedAt = Clock::now();
    attempt.sessionID = std::get<farhand::SessionGrantPayload>(*granted).sessionId;

    if (auto lost = exchangeCode(attempt)) return lost;
    const auto exchangedAt = Clock::now();
    if (auto lost = connectPeers(attempt)) return lost;
    const auto iceAt = *attempt.controllerPeer->iceUp;

    // The first decoded frame.
    const bool framed = runUntil([&] { return firstFrame_.seen(); });
    pump = nullptr;
    if (!framed) return std::string("no decoded frame");
    record({millis(start, grantedAt), millis(grantedAt, exchangedAt), millis(exchangedAt, iceAt),
            millis(iceAt, firstFrame_.when())});

    // The attempt is measured already; a lost bye ends with the connection.
    (void)controller_.signaling->sendBye(attempt.sessionID, "user_ended", std::nullopt, std::nullopt);
    attempt.controllerPeer.reset();
    attempt.hostPeer.reset();
    runUntil([] { return false; }, 200ms);
    host_.inbox.clear();
    controller_.inbox.clear();
    return std::nullopt;
  }

 private:
  // What one session holds; the exchanges go before the peer connections.
  struct Attempt {
    std::string sessionID;
    std::unique_ptr<BarePeer> hostPeer;
    std::unique_ptr<BarePeer> controllerPeer;
    std::optional<TolvaneCore::PakeExchange> hostExchange;
    std::optional<TolvaneCore::PakeExchange> controllerExchange;
  };

  // The exchange's three steps over the relay, once the host holds the session too; the
  // controller is done once step 3 is sent. Answers what was lost, if anything.
  std::optional<std::string> exchangeCode(Attempt &attempt) {
    const std::string &sessionID = attempt.sessionID;
    if (!runUntil([&] { return host_.take("session_start").has_value(); })) return std::string("no session_start");
    attempt.controllerExchange.emplace(TolvaneCore::PakeExchange::controller(
        host_.identity().accessCode(), hostID_, sessionID, controller_.identity().publicKeyBase64()));
    attempt.hostExchange.emplace(TolvaneCore::PakeExchange::host(host_.identity().accessCode(), hostID_, sessionID,
                                                                 host_.identity().publicKeyBase64()));
    const auto relayStep = [&](Endpoint &from, Endpoint &to, TolvaneCore::PakeExchange &receiver,
                               const TolvaneCore::PakeMessage &message) -> std::optional<TolvaneCore::PakeMessage> {
      (void)from.signaling->sendPake(sessionID, message);  // a lost step shows as no answer below
      std::optional<farhand::Envelope> frame;
      if (!runUntil([&] { return (frame = to.take("pake")).has_value(); })) return std::nullopt;
      return receiver.step(frame->decodePayload<farhand::PakePayload>()->message());
    };
    const auto step2 =
        relayStep(controller_, host_, *attempt.hostExchange, *attempt.controllerExchange->step(std::nullopt));
    if (!step2) return std::string("step 1 was lost");
    const auto step3 = relayStep(host_, controller_, *attempt.controllerExchange, *step2);
    if (!step3 || !attempt.controllerExchange->isComplete()) return std::string("step 2 was lost");
    (void)controller_.signaling->sendPake(sessionID, *step3);  // a lost step shows as no host peer
    return std::nullopt;
  }

  // Offer and answer with ICE. The host starts its connection and picture once step 3 proves the
  // code, as the coordinator does; the controller offers at once. Answers what went wrong, if
  // anything; on success the relay (pump) keeps running for the first frame.
  std::optional<std::string> connectPeers(Attempt &attempt) {
    const Signer controllerSigner{&controller_, &*attempt.controllerExchange, hostKey_};
    const Signer hostSigner{&host_, &*attempt.hostExchange, controllerKey_};
    attempt.controllerPeer = std::make_unique<BarePeer>(controller_, SessionRole::Controller, attempt.sessionID);
    attempt.controllerPeer->renderer = &firstFrame_;
    (void)attempt.controllerPeer->session->start();  // a peer that does not start shows as no frame
    sendSigned(controllerSigner, attempt.controllerPeer.get(), true);
    pump = [this, &attempt, controllerSigner, hostSigner] {
      if (!attempt.hostPeer) {
        if (auto frame = host_.take("pake")) {
          // Judged by isComplete() just below.
          (void)attempt.hostExchange->step(frame->decodePayload<farhand::PakePayload>()->message());
          if (!attempt.hostExchange->isComplete()) failure = "the host did not complete the exchange";
          attempt.hostPeer = std::make_unique<BarePeer>(host_, SessionRole::Host, attempt.sessionID);
          (void)attempt.hostPeer->session->start();  // a peer that does not start shows as no frame
          attempt.hostPeer->startPicture();
        }
      }
      if (attempt.hostPeer) {
        if (auto frame = host_.take("sdp"))
          installRemote(hostSigner, attempt.hostPeer.get(), *frame->decodePayload<farhand::SDPPayload>());
      }
      if (auto frame = controller_.take("sdp"))
        installRemote(controllerSigner, attempt.controllerPeer.get(), *frame->decodePayload<farhand::SDPPayload>());
      relayCandidates(controller_, attempt.controllerPeer.get());
      if (attempt.hostPeer) relayCandidates(host_, attempt.hostPeer.get());
    };
    if (!runUntil([&] { return attempt.controllerPeer->iceUp.has_value() || failure.has_value(); }) || failure) {
      pump = nullptr;
      return std::string(failure.value_or("ICE did not connect"));
    }
    return std::nullopt;
  }

  // Keeps each stage's time of one session and their sum.
  void record(const std::array<double, kStageCount> &stages) {
    double sum = 0;
    for (int i = 0; i < kStageCount; ++i) {
      partTimes[i].push_back(stages[i]);
      sum += stages[i];
    }
    partTimes[kStageCount].push_back(sum);
  }

  Endpoint host_;
  Endpoint controller_;
  std::string hostID_;
  std::string hostKey_;
  std::string controllerKey_;
  FirstFrame firstFrame_;
};

// Each iteration: one session by hand, then one between the coordinators, so that both meet the
// same load. The iteration's time is the coordinators' connect time.
void BM_ConnectTime(benchmark::State &state) {
  farhand::testservice::TestService service;
  if (!service.listen()) return state.SkipWithError("the test service could not listen");
  const auto config = configFor(service);
  HandRun byHand(config);
  CoordinatorRun coordinators(config);
  if (!runUntil([&] { return byHand.signedIn() && coordinators.signedIn(); }))
    return state.SkipWithError("the installations did not sign in");
  for (auto _ : state) {
    auto failed = byHand.session();
    if (!failed) failed = coordinators.session();
    if (failed) {
      state.SkipWithError(failed->c_str());
      break;
    }
    state.SetIterationTime(coordinatorTimes[kStageCount].back() / 1000.0);
  }
  const double total = median(coordinatorTimes[kStageCount]);
  const double parts = median(partTimes[kStageCount]);
  state.counters["connect_ms"] = total;
  state.counters["parts_ms"] = parts;
  if (parts > 0) state.counters["ratio"] = total / parts;
}

BENCHMARK(BM_ConnectTime)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// --- separate fresh processes ---

constexpr const char *kProcessStages[] = {"grant", "exchange", "offer/answer", "ICE after answer",
                                          "first frame after ICE"};
constexpr int kProcessStageCount = 5;
constexpr double kGoalMs = 200;
std::array<std::vector<double>, kProcessStageCount + 1> processTimes;

// One fh-session process; its standard output read as JSON lines, each noted with the moment it
// was read.
class SessionTool {
 public:
  struct Line {
    nlohmann::json json;
    Clock::time_point at;
  };

  SessionTool(const char *role, quint16 port, const QStringList &extra) {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));  // the host streams its test picture
    environment.remove(QStringLiteral("FH_DEBUG"));
    process_.setProcessEnvironment(environment);
    process_.setStandardErrorFile(QProcess::nullDevice());
    process_.start(QStringLiteral(FH_SESSION_PATH),
                   QStringList{"--role", role, "--api", QStringLiteral("http://127.0.0.1:%1").arg(port),
                               "--pin-loopback"} +
                       extra);
  }
  ~SessionTool() {
    send("quit");
    if (!process_.waitForFinished(5000)) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }

  void send(const std::string &line) { process_.write(QByteArray::fromStdString(line + "\n")); }
  // Reads what arrived; the first line from `from` on that `matches`.
  std::optional<Line> find(const std::function<bool(const nlohmann::json &)> &matches, std::size_t from = 0) {
    read();
    for (std::size_t i = from; i < lines_.size(); ++i)
      if (matches(lines_[i].json)) return lines_[i];
    return std::nullopt;
  }
  std::optional<Line> await(const std::function<bool(const nlohmann::json &)> &matches, std::size_t from = 0) {
    std::optional<Line> found;
    runUntil([&] { return (found = find(matches, from)).has_value(); });
    return found;
  }
  std::size_t size() {
    read();
    return lines_.size();
  }

 private:
  void read() {
    while (process_.canReadLine()) {
      const auto text = process_.readLine().toStdString();
      auto parsed = nlohmann::json::parse(text, nullptr, false);
      if (parsed.is_object()) lines_.push_back({std::move(parsed), Clock::now()});
    }
  }

  QProcess process_;
  std::vector<Line> lines_;
};

std::function<bool(const nlohmann::json &)> event(const std::string &name) {
  return [name](const nlohmann::json &line) { return line.value("event", "") == name; };
}

// One session between two fresh processes; what went wrong, or nothing once its times are noted.
std::optional<std::string> processSession(quint16 port) {
  SessionTool host("host", port, {"--unattended", "--synthetic"});
  SessionTool controller("controller", port, {});
  if (!host.await(event("authenticated")) || !controller.await(event("authenticated")))
    return "a process did not sign in";
  // As a user meets it: the connect comes once each process has done the work it does ahead of
  // the first connection (its DTLS key, its plugins), not in the same instant it signed in.
  for (SessionTool *tool : {&host, &controller}) {
    const bool ready = runUntil([&] {
      const auto from = tool->size();
      tool->send("media-ready");
      const auto reply = tool->await(
          [](const nlohmann::json &line) { return line.value("reply", "") == "media-ready"; }, from);
      return reply && reply->json.value("ready", false);
    });
    if (!ready) return "a process did not prepare its media";
  }
  host.send("print-device-id");
  host.send("print-access-code");
  const auto id = host.await([](const nlohmann::json &line) { return line.contains("deviceID"); });
  const auto code = host.await([](const nlohmann::json &line) { return line.contains("accessCode"); });
  if (!id || !code) return "the host did not say its Device ID and code";
  const auto from = controller.size();
  const auto start = Clock::now();
  controller.send("connect " + id->json.at("deviceID").get<std::string>() + " " +
                  code->json.at("accessCode").get<std::string>());
  const auto frame = controller.await(event("firstFrame"), from);
  if (!frame) return "no decoded frame reached the controller";
  const auto end = Clock::time_point(std::chrono::nanoseconds(frame->json.at("monotonicNs").get<std::int64_t>()));
  const auto granted = controller.find(event("sessionGranted"), from);
  const auto exchanged = controller.find(event("pakeCompleted"), from);
  const auto answered = controller.find(
      [](const nlohmann::json &line) {
        return line.value("event", "") == "remoteDescription" && line.value("type", "") == "answer";
      },
      from);
  const auto ice = controller.find(
      [](const nlohmann::json &line) {
        return line.value("event", "") == "ice" &&
               (line.value("state", "") == "connected" || line.value("state", "") == "completed");
      },
      from);
  if (!granted || !exchanged || !answered || !ice) return "a stage of the session was not reported";
  const double stages[] = {millis(start, granted->at), millis(granted->at, exchanged->at),
                           millis(exchanged->at, answered->at), millis(answered->at, ice->at),
                           millis(ice->at, end)};
  for (int i = 0; i < kProcessStageCount; ++i)
    processTimes[i].push_back(stages[i]);
  processTimes[kProcessStageCount].push_back(millis(start, end));
  return std::nullopt;
}

void BM_ConnectTimeSeparateProcesses(benchmark::State &state) {
  farhand::testservice::TestService service;
  if (!service.listen()) return state.SkipWithError("the test service could not listen");
  for (auto _ : state) {
    if (const auto failed = processSession(service.port())) {
      state.SkipWithError(failed->c_str());
      break;
    }
    state.SetIterationTime(processTimes[kProcessStageCount].back() / 1000.0);
  }
  state.counters["connect_p50_ms"] = median(processTimes[kProcessStageCount]);
  state.counters["connect_p95_ms"] = percentile(processTimes[kProcessStageCount], 0.95);
}

BENCHMARK(BM_ConnectTimeSeparateProcesses)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void printProcessStages() {
  const auto &totals = processTimes[kProcessStageCount];
  if (totals.empty()) return;
  std::printf("\nseparate fresh processes, %zu sessions   p50 ms    p95 ms\n", totals.size());
  for (int i = 0; i < kProcessStageCount; ++i)
    std::printf("  %-32s %8.1f %9.1f\n", kProcessStages[i], median(processTimes[i]),
                percentile(processTimes[i], 0.95));
  const double total = median(totals);
  std::printf("  %-32s %8.1f %9.1f\n", "connect to first frame", total, percentile(totals, 0.95));
  if (total <= kGoalMs) {
    std::printf("goal met: p50 %.1f ms <= %.0f ms\n", total, kGoalMs);
    return;
  }
  // The stages that miss: the largest first, until what remains would meet the goal.
  std::vector<int> order(kProcessStageCount);
  for (int i = 0; i < kProcessStageCount; ++i)
    order[static_cast<std::size_t>(i)] = i;
  std::sort(order.begin(), order.end(),
            [](int a, int b) { return median(processTimes[a]) > median(processTimes[b]); });
  std::printf("goal missed: p50 %.1f ms > %.0f ms; the %.1f ms over it lie in", total, kGoalMs, total - kGoalMs);
  double over = total - kGoalMs;
  for (int i : order) {
    if (over <= 0) break;
    std::printf(" \"%s\" (%.1f ms)", kProcessStages[i], median(processTimes[i]));
    over -= median(processTimes[i]);
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char **argv) {
  if (const auto done = ToolCommandLine::answerHelp(
          argc, argv,
          "usage: bench-connect-time [--benchmark_filter=REGEX] [--benchmark_OPTION=VALUE]...\n"
          "From a controller's connect command to the first decoded frame, beside the sum of the same stages done by hand.\n"
          "Takes Google Benchmark's --benchmark_* options (--benchmark_list_tests=true lists the cases).\n"))
    return *done;
  benchmark::Initialize(&argc, argv);
  // What Google Benchmark did not take is ours to refuse.
  if (const auto refused = ToolCommandLine::refuseUnknownOption(argc, argv, "bench-connect-time", {}))
    return *refused;
  QCoreApplication app(argc, argv);
  gst_init(&argc, &argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printProcessStages();
  const double total = median(coordinatorTimes[kStageCount]);
  const double parts = median(partTimes[kStageCount]);
  if (total <= 0 || parts <= 0) return 0;
  std::printf("\nmedian ms                  coordinator   by hand\n");
  for (int i = 0; i < kStageCount; ++i)
    std::printf("  %-24s %11.1f %9.1f\n", kStages[i], median(coordinatorTimes[i]), median(partTimes[i]));
  std::printf("  %-24s %11.1f %9.1f\n", "connect to first frame", total, parts);
  std::printf("connect to first frame %.1f ms, sum of its parts %.1f ms, ratio %.2f\n", total, parts, total / parts);
  return 0;
}
