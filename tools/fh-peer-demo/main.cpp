// fh-peer-demo: a host and a controller PeerSession in one process, with in-memory signalling and
// a moving test picture, printing one line per event.
//
//   fh-peer-demo [--seconds N] [--no-video] [--restart-after S] [--relay turn://USER:PASS@HOST:PORT]
//                [--quality auto|sharp|smooth] [--stats]
//
// Lines: "ice connected", "channel ctrl open", "channel hi open", "remote video", "frame WxH",
// "decoded frames N" (once a second), "restart", statistics lines with --stats, and "error: ..."
// with exit status 1 when the negotiation fails. Both peers run on this machine, so the ICE agent
// is given 127.0.0.1 (it ignores loopback otherwise).
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <vector>

#include "../ToolCommandLine.h"
#include "FarHandCore/Transport/PeerSession.h"
#include "FarHandCore/Transport/PixelBufferPool.h"
#include "Platform/WebRtcBinPeerConnectionFactory.h"
#include "TolvaneCore/SdpAuth.h"
#include "TolvaneCore/TolvaneCoreError.h"

namespace {

using farhand::PeerSession;

struct Options {
  int seconds = 10;
  bool video = true;
  int restartAfter = -1;
  std::string relay;
  farhand::QualityWireMode quality = farhand::QualityWireMode::automatic;
  bool stats = false;
};

void say(const std::string &line) { std::cout << line << std::endl; }

struct FrameCounter : farhand::VideoRenderer {
  std::atomic<int64_t> frames{0};
  std::atomic<int> width{0};
  std::atomic<int> height{0};
  void setSize(int w, int h) override {
    width = w;
    height = h;
  }
  void renderFrame(const farhand::VideoFrame &) override { ++frames; }
};

class Peer : public farhand::PeerSessionDelegate {
 public:
  Peer(std::string name, bool controller) : name_(std::move(name)), controller_(controller) {}
  ~Peer() override { detach(); }

  std::unique_ptr<PeerSession> session;
  Peer *other = nullptr;
  FrameCounter counter;

  void detach() {
    if (track_) track_->removeRenderer(&counter);
    track_.reset();
  }
  void didCreateLocalDescription(PeerSession &, const std::string &, const std::string &, bool) override {}
  void didGatherCandidate(PeerSession &, const std::string &candidate, const std::optional<std::string> &mid,
                          std::optional<int> index) override {
    // In-memory signalling: straight to the other session.
    [](PeerSession *to, std::string text, std::optional<std::string> sdpMid,
       std::optional<int> line) -> QCoro::Task<void> {
      if (const auto refused = co_await to->addCandidate(text, sdpMid, line)) {
        std::cerr << "fh-peer-demo: a candidate was refused: " << refused->text() << "\n";
      }
    }(other->session.get(), candidate, mid, index);
  }
  void didChangeICEState(PeerSession &, TolvaneCore::ICELinkState state) override {
    if (controller_) say("ice " + std::string(TolvaneCore::rawValue(state)));
  }
  void didOpenDataChannel(PeerSession &, const std::string &label) override {
    if (controller_) say("channel " + label + " open");
  }
  void didReceiveCtrl(PeerSession &, const farhand::Envelope &) override {}
  void peerSessionDidReceiveRemoteVideo(PeerSession &peer) override {
    say("remote video");
    detach();
    track_ = peer.remoteVideoTrack();
    track_->addRenderer(&counter);
  }

 private:
  std::string name_;
  bool controller_;
  std::shared_ptr<farhand::RemoteVideoTrack> track_;
};

std::optional<Options> parse(const QStringList &arguments) {
  Options options;
  for (int i = 1; i < arguments.size(); ++i) {
    const QString argument = arguments[i];
    auto next = [&]() -> std::optional<QString> {
      if (i + 1 >= arguments.size()) return std::nullopt;
      return arguments[++i];
    };
    if (argument == "--seconds") {
      auto value = next();
      if (!value || value->toInt() <= 0) return std::nullopt;
      options.seconds = value->toInt();
    } else if (argument == "--no-video") {
      options.video = false;
    } else if (argument == "--restart-after") {
      auto value = next();
      if (!value || value->toInt() <= 0) return std::nullopt;
      options.restartAfter = value->toInt();
    } else if (argument == "--relay") {
      auto value = next();
      if (!value) return std::nullopt;
      options.relay = value->toStdString();
    } else if (argument == "--quality") {
      auto value = next();
      auto mode = value ? farhand::qualityWireModeFromRawValue(value->toStdString()) : std::nullopt;
      if (!mode) return std::nullopt;
      options.quality = *mode;
    } else if (argument == "--stats") {
      options.stats = true;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

// "turn://USER:PASS@HOST:PORT?transport=udp" -> the server entry the service would hand out.
std::optional<farhand::ICEServerSpec> relayServer(const std::string &text) {
  const QUrl url(QString::fromStdString(text));
  if (!url.isValid() || (url.scheme() != "turn" && url.scheme() != "turns") || url.host().isEmpty()) {
    return std::nullopt;
  }
  std::string plain = url.scheme().toStdString() + ":" + url.host().toStdString();
  if (url.port() > 0) plain += ":" + std::to_string(url.port());
  if (url.hasQuery()) plain += "?" + url.query().toStdString();
  return farhand::ICEServerSpec{{plain}, url.userName().toStdString(), url.password().toStdString(), std::nullopt};
}

QCoro::Task<bool> negotiate(Peer &controller, Peer &host, bool restart) {
  auto offer = co_await controller.session->createOffer(restart);
  if (!offer) {
    say("error: offer: " + offer.error().text());
    co_return false;
  }
  try {
    if (auto failed = co_await host.session->setRemoteDescription("offer", offer->sdp,
                                                                  TolvaneCore::SdpAuth::fingerprints(offer->sdp))) {
      say("error: remote offer: " + failed->text());
      co_return false;
    }
    auto answer = co_await host.session->createAnswer();
    if (!answer) {
      say("error: answer: " + answer.error().text());
      co_return false;
    }
    if (auto failed = co_await controller.session->setRemoteDescription(
            "answer", answer->sdp, TolvaneCore::SdpAuth::fingerprints(answer->sdp))) {
      say("error: remote answer: " + failed->text());
      co_return false;
    }
  } catch (const TolvaneCore::TolvaneCoreError &error) {
    say("error: " + error.message());
    co_return false;
  }
  co_return true;
}

void printStatistics(PeerSession &controller, PeerSession &host) {
  [](PeerSession *received, PeerSession *sent) -> QCoro::Task<void> {
    const farhand::VideoStatistics in = co_await received->videoStatistics();
    const farhand::VideoStatistics out = co_await sent->videoStatistics();
    auto path = co_await sent->icePathStatistics();
    say("stats video decoded=" + std::to_string(in.framesDecoded) + " encoded=" + std::to_string(out.framesEncoded) +
        " bytesSent=" + std::to_string(out.bytesSent) + " size=" + std::to_string(in.frameWidth) + "x" +
        std::to_string(in.frameHeight) + " fps=" + std::to_string(static_cast<int>(in.framesPerSecond)) +
        " codec=" + in.codecMimeType);
    if (path) {
      say("stats path local=" + path->localCandidateType + " remote=" + path->remoteCandidateType +
          " relay=" + (path->usesRelay() ? "yes" : "no") + " bytesSent=" + std::to_string(path->bytesSent) +
          " bytesReceived=" + std::to_string(path->bytesReceived) + " rttMs=" + std::to_string(path->roundTripMs));
    }
  }(&controller, &host);
}

// The relay of --relay as the only ICE server; none at all without it; absent, said on standard
// error, when the relay is not written as turn://USER:PASS@HOST:PORT.
std::optional<std::vector<farhand::ICEServerSpec>> iceServers(const Options &options) {
  std::vector<farhand::ICEServerSpec> servers;
  if (options.relay.empty()) return servers;
  auto server = relayServer(options.relay);
  if (!server) {
    std::cerr << "fh-peer-demo: --relay wants turn://USER:PASS@HOST:PORT\n";
    return std::nullopt;
  }
  servers.push_back(*server);
  return servers;
}

constexpr int pictureWidth = 1280;
constexpr int pictureHeight = 720;

// The host sends a moving test picture, 30 frames a second, while `frames` runs.
void sendTestPicture(QTimer &frames, farhand::PixelBufferPool &pool, Peer &host) {
  QObject::connect(&frames, &QTimer::timeout, [&pool, &host, frameNumber = int64_t{0}]() mutable {
    auto buffer = pool.take();
    for (int y = 0; y < pictureHeight; ++y) {
      std::memset(buffer->lumaData() + y * buffer->lumaStride(), 40 + (3 * frameNumber + y) % 128, pictureWidth);
    }
    const int x0 = static_cast<int>((11 * frameNumber) % pictureWidth);
    for (int y = 0; y < pictureHeight; ++y) {
      std::memset(buffer->lumaData() + y * buffer->lumaStride() + x0, 235, std::min(60, pictureWidth - x0));
    }
    std::memset(buffer->chromaData(), 128, buffer->byteSize() - buffer->chromaOffset());
    host.session->submit(buffer, frameNumber++ * 33'333'333LL);
  });
  frames.start(33);
}

// Negotiates between the two peers (again, as an ICE restart, with `restart`); `onFailure` when
// that fails.
void negotiateInBackground(Peer &controller, Peer &host, bool restart, std::function<void()> onFailure) {
  [](Peer *c, Peer *h, bool again, std::function<void()> failed) -> QCoro::Task<void> {
    if (!co_await negotiate(*c, *h, again)) failed();
  }(&controller, &host, restart, std::move(onFailure));
}

// Once a second: the decoded frames and a new frame size, the statistics when asked, the restart
// when its second has come, and the end after --seconds.
void reportEachSecond(QTimer &clock, const Options &options, Peer &controller, Peer &host,
                      std::function<void()> onFailure) {
  QObject::connect(&clock, &QTimer::timeout,
                   [&options, &controller, &host, onFailure, elapsed = 0, lastWidth = 0, lastHeight = 0]() mutable {
                     ++elapsed;
                     if (options.video) {
                       say("decoded frames " + std::to_string(controller.counter.frames.load()));
                       if (controller.counter.width != lastWidth || controller.counter.height != lastHeight) {
                         lastWidth = controller.counter.width;
                         lastHeight = controller.counter.height;
                         if (lastWidth > 0)
                           say("frame " + std::to_string(lastWidth) + "x" + std::to_string(lastHeight));
                       }
                     }
                     if (options.stats) printStatistics(*controller.session, *host.session);
                     if (elapsed == options.restartAfter) {
                       say("restart");
                       negotiateInBackground(controller, host, true, onFailure);
                     }
                     if (elapsed >= options.seconds) QCoreApplication::quit();
                   });
  clock.start(1000);
}

}  // namespace

constexpr const char *usageText =
    "usage: fh-peer-demo [--seconds N] [--no-video] [--restart-after S] [--relay turn://USER:PASS@HOST:PORT] "
    "[--quality auto|sharp|smooth] [--stats]\n";

int main(int argc, char **argv) {
  if (const auto done = ToolCommandLine::answerHelp(argc, argv, usageText)) return *done;
  if (const auto refused = ToolCommandLine::refuseUnknownOption(argc, argv, "fh-peer-demo",
                                                                {{"--seconds", true},
                                                                 {"--no-video"},
                                                                 {"--restart-after", true},
                                                                 {"--relay", true},
                                                                 {"--quality", true},
                                                                 {"--stats"}}))
    return *refused;
  QCoreApplication app(argc, argv);
  const auto options = parse(app.arguments());
  if (!options) {
    std::cerr << usageText;
    return 2;
  }
  const auto servers = iceServers(*options);
  if (!servers) return 2;
  const bool relayOnly = !servers->empty();
  farhand::PeerSessionOptions sessionOptions;
  sessionOptions.pinLoopbackForTests = true;

  Peer controller("controller", true);
  Peer host("host", false);
  controller.other = &host;
  host.other = &controller;
  controller.session = std::make_unique<PeerSession>(
      *servers, true, options->video ? farhand::PeerMediaRole::receiveScreen : farhand::PeerMediaRole::none, relayOnly,
      farhand::platform::WebRtcBinPeerConnectionFactory::shared(), sessionOptions);
  host.session = std::make_unique<PeerSession>(
      *servers, false, options->video ? farhand::PeerMediaRole::sendScreen : farhand::PeerMediaRole::none, relayOnly,
      farhand::platform::WebRtcBinPeerConnectionFactory::shared(), sessionOptions);
  controller.session->setDelegate(&controller);
  host.session->setDelegate(&host);
  for (PeerSession *session : {controller.session.get(), host.session.get()}) {
    if (auto failed = session->start()) {
      say("error: " + failed->text());
      return 1;
    }
  }

  farhand::PixelBufferPool pool(pictureWidth, pictureHeight);
  QTimer frames;
  if (options->video) {
    host.session->apply(farhand::QualityProfile::profile(options->quality, pictureWidth, pictureHeight));
    sendTestPicture(frames, pool, host);
  }

  int exitCode = 0;
  const auto fail = [&] {
    exitCode = 1;
    app.quit();
  };
  negotiateInBackground(controller, host, false, fail);
  QTimer clock;
  reportEachSecond(clock, *options, controller, host, fail);
  app.exec();
  frames.stop();
  controller.detach();
  controller.session->close();
  host.session->close();
  return exitCode;
}
