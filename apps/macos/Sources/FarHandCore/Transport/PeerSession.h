// The one WebRTC peer connection of a session between a host and a controller.
//
// A PeerSession is passive: the session coordinator builds one per peer connection, sets itself as
// delegate, calls start(), and drives the negotiation (the controller offers; the host installs
// the verified offer and answers; the offerer installs the verified answer). The coordinator signs
// and sends every description these operations return, relays the candidates the delegate reports
// and passes every remote candidate to addCandidate(). Then the session carries the data channels
// "ctrl" (ordered) and "hi" (unordered, no retransmissions), the host's screen frames and the
// controller's incoming video.
//
// Main thread only. The asynchronous operations suspend while the library works and resume on the
// main thread; other calls and callbacks may run meanwhile. Delegate callbacks arrive on the main
// thread. close() ends everything; a closed session is not started again.
//
// ICE restart: the library below has none, so the session carries one out by building a fresh
// connection under the same PeerSession: the offerer on createOffer(restart = true), the answerer
// when a remote offer arrives while a remote description is installed. The candidate buffer, the
// remote-description flag and the channel flags are cleared without callbacks; the relay policy,
// the applied quality profile and the codec preferences are applied again; callbacks of the old
// connection are dropped; the new connection's local candidates are held until the restart offer
// has been handed to the caller; the session's counters carry on.
//
// Offers and answers are tied (SDPOfferTie): each offer goes out with a fresh tie line, an answer
// goes out with the tie of the offer it answers, and an answer is taken only while this side's
// last offer awaits one and, when it carries a tie, only when the tie is that offer's. Unlike the
// plain rule (an answer is taken whenever an offer awaits one), an answer to an earlier offer that
// arrives before the newer offer's own answer is dropped too. Tie lines are removed before a
// description reaches the connection.
//
// Relay policy: a session starts relay-only when asked (forceTURNRelay) and then stays so. One that
// started with every candidate may switch to relays only (switchToRelayOnly) and, unlike a flag that
// only ever goes from false to true, back to every candidate (switchToEveryCandidate), when the
// coordinator's restart rule finds the relays of no use; each switch takes full effect with the
// restart that follows.
//
// ICE state: what the connection reports, with one addition. An outage begins with the first
// "disconnected" (the layer reports a path lost after it was up that way) and ends when a
// connection, the first or a rebuilt one, is connected again. An outage that lasts
// `outageDeadline` is reported "failed" then, once; a "failed" of the connection itself (one that
// never found a path) is passed on at once and ends the outage's count, as the session then takes
// its relay-only restart and failure grace from there.
#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "FarHandCore/Input/MoveSequenceGate.h"
#include "FarHandCore/Input/OutboundInput.h"
#include "FarHandCore/Protocol/DisplayInfoPayload.h"
#include "FarHandCore/Protocol/ICEServerSpec.h"
#include "FarHandCore/Protocol/OptionalError.h"
#include "FarHandCore/Protocol/WireResult.h"
#include "FarHandCore/Threading/LifetimeGuard.h"
#include "FarHandCore/Transport/ICEPathStatistics.h"
#include "FarHandCore/Transport/PeerConnectionFactory.h"
#include "FarHandCore/Transport/PeerMediaRole.h"
#include "FarHandCore/Transport/PeerSessionDelegate.h"
#include "FarHandCore/Transport/PeerSessionError.h"
#include "FarHandCore/Transport/PixelBuffer.h"
#include "FarHandCore/Transport/QualityProfile.h"
#include "FarHandCore/Transport/QualityWireMode.h"
#include "FarHandCore/Transport/RemoteVideoTrack.h"
#include "FarHandCore/Transport/StatisticsEntry.h"
#include "FarHandCore/Transport/VideoStatistics.h"
#include "TolvaneCore/ICELinkState.h"

namespace farhand {

enum class CursorShape;

struct PeerSessionOptions {
  // Tests only: adds 127.0.0.1 to the ICE agent, which ignores loopback otherwise.
  bool pinLoopbackForTests = false;
  // How long an outage (ICE "disconnected" after the session's path was up) may last, across the
  // restarts made meanwhile, before the session reports ICE "failed". Longer than a peer that
  // stalls for half a minute needs to come back (its outage is noticed 4 to 10 s after it stopped),
  // short enough that a peer that is gone is given up within a minute and a half with the
  // failure grace. Tests shorten it.
  std::chrono::milliseconds outageDeadline = defaultOutageDeadline;
  static constexpr std::chrono::milliseconds defaultOutageDeadline{30'000};
};

template <typename T>
using PeerSessionResult = WireResult<T, PeerSessionError>;

class PeerSession : public QObject, private platform::PeerConnectionObserver {
 public:
  struct LocalDescription {
    std::string type;  // "offer" or "answer"
    std::string sdp;
    bool operator==(const LocalDescription &) const = default;
  };
  using Options = PeerSessionOptions;

  static constexpr std::string_view ctrlLabel = "ctrl";
  static constexpr std::string_view hiLabel = "hi";
  static constexpr std::string_view screenTrackID = "fh-screen";
  static constexpr std::string_view mediaStreamID = "fh-media";
  static constexpr int mLineIndexMinimum = 0;
  static constexpr int mLineIndexMaximum = 64;
  static constexpr size_t candidateBufferLimit = 64;

  PeerSession(std::vector<ICEServerSpec> iceServers, bool isOfferer, PeerMediaRole mediaRole, bool forceTURNRelay,
              platform::PeerConnectionFactory &factory, Options options = {});
  ~PeerSession() override;

  void setDelegate(PeerSessionDelegate *delegate) { delegate_ = delegate; }
  PeerSessionDelegate *delegate() const { return delegate_; }

  // --- set-up and negotiation ---
  // Builds the connection with its media and, on the offerer, its channels. Fails when the
  // factory refuses (factoryUnavailable) or any step of the media set-up fails (mediaSetup, with
  // the connection's reason): the connection then goes and start() may be called again.
  OptionalError<PeerSessionError> start();
  QCoro::Task<PeerSessionResult<LocalDescription>> createOffer(bool restart);
  QCoro::Task<PeerSessionResult<LocalDescription>> createAnswer();
  // `verifiedFingerprints` is the fingerprint text the caller's signature check covered. An answer
  // is taken only while this side's last offer awaits one (from the moment the offer was installed
  // until an answer is): an answer while none awaits (a second answer, or one that arrives while a
  // restart's offer is being made) fails with noOfferAwaitsAnswer, and an answer tied to another
  // offer than the awaited one fails with answersAnEarlierOffer; neither changes anything. An
  // offer's tie is kept for the answer made for it.
  QCoro::Task<OptionalError<PeerSessionError>> setRemoteDescription(std::string type, std::string sdp,
                                                                    std::string verifiedFingerprints);
  QCoro::Task<OptionalError<PeerSessionError>> addCandidate(std::string candidate, std::optional<std::string> sdpMid,
                                                            std::optional<int64_t> sdpMLineIndex);
  // Both keep the previous configuration when the connection refuses the new one.
  OptionalError<PeerSessionError> updateICEServers(std::vector<ICEServerSpec> servers);
  // Fails without a connection.
  OptionalError<PeerSessionError> switchToRelayOnly();
  // Back to every candidate (relays included) for the next restart. Nothing changes on a session
  // started relay-only or one that is not relay-only; fails without a connection.
  OptionalError<PeerSessionError> switchToEveryCandidate();
  // The current connection has reported a relayed local candidate.
  bool relayCandidateGathered() const { return relayCandidateGathered_; }
  // The session was made relay-only (forceTURNRelay) and stays so.
  bool startedRelayOnly() const { return startedRelayOnly_; }
  // Whether a relay is among the ICE servers (ICEServerSpec::isRelay): without one a relay-only
  // connection gathers no candidate at all.
  bool hasRelay() const;
  void close();
  std::optional<std::string> installedRemoteSDP() const;
  // Diagnostic: "encoderFactory", "senderCapabilities", "receiverCapabilities".
  static std::map<std::string, std::vector<std::string>> videoCodecReport(
      const platform::PeerConnectionFactory &factory);

  // --- data channels ---
  // Each send fails with channelNotOpen while its channel is not open, with encoding when the
  // message cannot be written and with channelRefused when the open channel does not take it (its
  // buffer is full, it is going away); nothing is queued for later and nothing is logged here. A
  // sender that can repair a message not sent does (the clipboard offers its text again), the
  // others log it.
  OptionalError<PeerSessionError> send(const OutboundInput &input);
  OptionalError<PeerSessionError> sendMouseMove(double x, double y);
  OptionalError<PeerSessionError> sendCursorShape(CursorShape shape);
  OptionalError<PeerSessionError> sendPing();
  OptionalError<PeerSessionError> sendDisplayInfo(const DisplayInfoPayload &info);
  OptionalError<PeerSessionError> sendInputReset();
  OptionalError<PeerSessionError> sendQuality(QualityWireMode mode);
  OptionalError<PeerSessionError> sendSessionClose(const std::string &reason);
  // Any payload that is a JSON object, on "ctrl".
  OptionalError<PeerSessionError> sendCtrl(std::string_view type, const nlohmann::json &payload);
  // The log line of a sender that cannot repair a message of `type` not sent: a refusal as an
  // error, a channel not open yet (as every channel is before it opens) as information.
  static void logNotSent(std::string_view type, const PeerSessionError &notSent);

  // --- media ---
  // Host: one captured frame. Dropped silently without an outgoing track. A frame that already went
  // into a frame sink on the capture's thread (`sentThrough`) is only kept as the latest (what a new
  // connection starts from), unless that sink is not the current connection's: then it is submitted
  // here as well.
  void submit(std::shared_ptr<const PixelBuffer> pixelBuffer, int64_t timeNs,
              const platform::FrameSink *sentThrough = nullptr);
  // Host: where a capture thread sends frames straight into the current connection; null without
  // an outgoing track or where the connection takes frames only here.
  std::shared_ptr<platform::FrameSink> frameSink() const;
  void apply(const QualityProfile &quality);
  QCoro::Task<VideoStatistics> videoStatistics();
  QCoro::Task<std::optional<ICEPathStatistics>> icePathStatistics();
  // The flattened report; none without a connection.
  QCoro::Task<std::optional<std::vector<StatisticsEntry>>> statisticsEntries();

  // --- state ---
  TolvaneCore::ICELinkState iceState() const { return iceState_; }
  bool isOfferer() const { return isOfferer_; }
  const std::vector<ICEServerSpec> &iceServers() const { return iceServers_; }
  bool isRelayOnly() const { return isRelayOnly_; }
  PeerMediaRole mediaRole() const { return mediaRole_; }
  bool isStarted() const { return connection_ != nullptr; }
  bool hasRemoteDescription() const { return hasRemoteDescription_; }
  bool ctrlOpen() const { return ctrlOpen_; }
  bool hiOpen() const { return hiOpen_; }
  bool isReady() const { return ctrlOpen_ && hiOpen_; }
  std::optional<double> lastRoundTrip() const { return lastRoundTrip_; }
  const std::shared_ptr<RemoteVideoTrack> &remoteVideoTrack() const { return remoteVideoTrack_; }
  int64_t framesSubmitted() const { return framesSubmitted_; }
  bool hasVideoTrack() const { return hasVideoTrack_; }
  std::optional<int64_t> activeEncodingCapBps() const;
  int64_t outgoingMoveSeq() const { return outgoingMoveSeq_; }
  const MoveSequenceGate &moveGate() const { return moveGate_; }
  const std::optional<QualityProfile> &appliedProfile() const { return appliedProfile_; }
  size_t bufferedCandidateCount() const { return bufferedCandidates_.size(); }
  // Whether an outage is being counted toward its deadline (see ICE state above).
  bool outageUnderWay() const { return outage_.isActive(); }
  // How many connections this session has built (1 after start, +1 per restart).
  int connectionGeneration() const { return generation_; }

 private:
  struct BufferedCandidate {
    std::string candidate;
    std::optional<std::string> sdpMid;
    int index = 0;
  };

  // PeerConnectionObserver (main thread, posted by the layer).
  void onIceConnectionStateChanged(platform::IceConnectionState state) override;
  void onIceCandidate(const platform::IceCandidate &candidate) override;
  void onRemoteDataChannel(std::shared_ptr<platform::DataChannel> channel) override;
  void onDataChannelStateChanged(const std::string &label, platform::DataChannelState state) override;
  void onDataChannelMessage(const std::string &label, const std::string &bytes) override;
  void onRemoteVideoTrack(std::shared_ptr<RemoteVideoTrack> track) override;

  platform::PeerConnectionConfiguration makeConfiguration() const;
  OptionalError<PeerSessionError> buildConnection();
  OptionalError<PeerSessionError> configureMedia();
  OptionalError<PeerSessionError> preferH264();
  void openChannels();
  void rebuildForRestart();
  // Sets the relay policy and hands the connection its configuration; the policy stays as it was
  // when the connection refuses it.
  OptionalError<PeerSessionError> switchRelayPolicy(bool relayOnly);
  std::string pinH264(const std::string &type, const std::string &sdp) const;
  QCoro::Task<PeerSessionResult<LocalDescription>> makeLocalDescription(bool offer, bool restart);
  QCoro::Task<OptionalError<PeerSessionError>> addToConnection(BufferedCandidate candidate);
  void handleChannelState(const std::string &label, bool open);
  OptionalError<PeerSessionError> sendFrame(std::string_view type, const nlohmann::json &payload,
                                            std::string_view label);
  void applyProfileToMedia();
  void releaseHeldCandidates();
  // Starts or ends the outage's count for a state the connection reported.
  void followOutage(TolvaneCore::ICELinkState state);
  void outageDeadlinePassed();

  PeerSessionDelegate *delegate_ = nullptr;
  TolvaneCore::ICELinkState iceState_ = TolvaneCore::ICELinkState::New;
  bool isOfferer_;
  std::optional<double> lastRoundTrip_;
  bool ctrlOpen_ = false;
  bool hiOpen_ = false;
  platform::PeerConnectionFactory &factory_;
  std::unique_ptr<platform::PeerConnection> connection_;
  std::shared_ptr<platform::DataChannel> ctrl_;
  std::shared_ptr<platform::DataChannel> hi_;
  std::vector<ICEServerSpec> iceServers_;
  int64_t outgoingMoveSeq_ = 0;
  MoveSequenceGate moveGate_;
  bool hasRemoteDescription_ = false;
  // This side's offer is installed and no answer has been taken for it yet.
  bool awaitingAnswer_ = false;
  // The tie of this side's last offer, and the tie of the remote offer installed (copied into the
  // answer made for it); both go with the connection.
  std::optional<std::string> offerTie_;
  std::optional<std::string> remoteOfferTie_;
  std::vector<BufferedCandidate> bufferedCandidates_;
  bool isRelayOnly_;
  bool startedRelayOnly_;
  // Reset with every connection built.
  bool relayCandidateGathered_ = false;
  PeerMediaRole mediaRole_;
  bool hasVideoTrack_ = false;
  std::shared_ptr<RemoteVideoTrack> remoteVideoTrack_;
  std::optional<QualityProfile> appliedProfile_;
  int64_t framesSubmitted_ = 0;
  Options options_;
  bool closed_ = false;
  int generation_ = 0;
  // Held local candidates of a restarted offerer, until its offer has been returned.
  bool holdingCandidates_ = false;
  std::vector<platform::IceCandidate> heldCandidates_;
  // The last frame given to submit(), handed to a rebuilt connection (a still screen sends none).
  std::shared_ptr<const PixelBuffer> lastFrame_;
  int64_t lastFrameTimeNs_ = 0;
  // Runs from an outage's first "disconnected" until a path is up again; kept across rebuilds.
  QTimer outage_;
  LifetimeGuard alive_;
};

}  // namespace farhand
