/*
 * Carries one session's WebRTC traffic: it builds a connection through the factory, trades
 * descriptions and candidates with the peer, sends and receives messages on two data channels, and
 * feeds screen frames to the video track. start() comes first; later an ICE restart throws the
 * connection away and builds a new one under the current server list and relay policy. What the
 * connection reports comes in through the observer methods and goes on to the delegate. State is
 * shared without a lock and relies on the main thread. Coroutines therefore note a life token and
 * generation_ before they wait, and compare both afterwards to learn whether their connection is
 * still the current one.
 */
#include "FarHandCore/Transport/PeerSession.h"

#include <QTimer>
#include <algorithm>
#include <chrono>

#include "FarHandCore/Capture/CursorShapePayload.h"
#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Protocol/CtrlType.h"
#include "FarHandCore/Protocol/EmptyPayload.h"
#include "FarHandCore/Protocol/PingPayload.h"
#include "FarHandCore/Protocol/SessionClosePayload.h"
#include "FarHandCore/Threading/MainThreadCheck.h"
#include "FarHandCore/Transport/CallbackAwaitable.h"
#include "FarHandCore/Transport/QualityPayload.h"
#include "FarHandCore/Transport/SDPCodecPreference.h"
#include "FarHandCore/Transport/SDPOfferTie.h"
#include "TolvaneCore/SdpAuth.h"
#include "TolvaneCore/TolvaneCoreError.h"

namespace farhand {
namespace {

using platform::DataChannelState;
using platform::IceConnectionState;
using TolvaneCore::ICELinkState;

// Wall-clock time, stamped on outgoing envelopes and pings. It must read the same clock as
// nowSeconds(), because a ping's stamp is later subtracted from that one.
int64_t nowMilliseconds() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

// The same clock with its fraction kept, so a round trip shorter than a second does not round to
// zero.
double nowSeconds() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double>(now).count();
}

// newState, and a value without a case of its own, become New.
ICELinkState mapIceState(IceConnectionState state) {
  switch (state) {
    case IceConnectionState::checking:
      return ICELinkState::Checking;
    case IceConnectionState::connected:
      return ICELinkState::Connected;
    case IceConnectionState::completed:
      return ICELinkState::Completed;
    case IceConnectionState::failed:
      return ICELinkState::Failed;
    case IceConnectionState::disconnected:
      return ICELinkState::Disconnected;
    case IceConnectionState::closed:
      return ICELinkState::Closed;
    default:
      return ICELinkState::New;
  }
}

// Joins at most `limit` items: four items with limit 3 and "," give "a,b,c". SIZE_MAX joins the
// whole list.
std::string joined(const std::vector<std::string> &items, size_t limit, const char *separator) {
  std::string out;
  for (size_t i = 0; i < items.size() && i < limit; ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

// Sizes are compared first because std::equal reads as many characters from b as a has. The casts
// matter too: std::tolower is undefined for a negative char.
bool equalsIgnoringCase(const std::string &a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Gives "video/H264 packetization-mode=1;profile-level-id=42e01f" for a codec with those two
// parameters, and the bare MIME type, with no trailing space, for one without parameters.
std::string capabilityEntry(const platform::CodecCapability &codec) {
  std::string entry = codec.mimeType;
  if (codec.parameters.empty()) return entry;
  entry += ' ';
  bool first = true;
  for (const auto &[key, value] : codec.parameters) {  // std::map: sorted by key
    if (!first) entry += ';';
    entry += key + "=" + value;
    first = false;
  }
  return entry;
}

}  // namespace

// Stores the settings and prepares the outage timer; no connection exists until start().
// startedRelayOnly_ keeps the forced choice apart from isRelayOnly_, which may change later, so
// that switchToEveryCandidate() cannot undo it.
PeerSession::PeerSession(std::vector<ICEServerSpec> iceServers, bool isOfferer, PeerMediaRole mediaRole,
                         bool forceTURNRelay, platform::PeerConnectionFactory &factory, Options options)
    : isOfferer_(isOfferer),
      factory_(factory),
      iceServers_(std::move(iceServers)),
      isRelayOnly_(forceTURNRelay),
      startedRelayOnly_(forceTURNRelay),
      mediaRole_(mediaRole),
      options_(options) {
  // Single shot: one outage runs out at most once, and the next Disconnected report has to start
  // the timer again.
  outage_.setSingleShot(true);
  outage_.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire up to 5 % early
  outage_.setInterval(options_.outageDeadline);
  connect(&outage_, &QTimer::timeout, this, &PeerSession::outageDeadlinePassed);
}

// The token ends before close(), so a coroutine that resumes during or after the teardown finds
// itself orphaned and leaves the members alone.
PeerSession::~PeerSession() {
  alive_.end();
  close();
}

// Reads iceServers_ and isRelayOnly_ as they are now, both for a new connection and for
// setConfiguration() on a live one. Callers must therefore change the members first and call this
// afterwards.
platform::PeerConnectionConfiguration PeerSession::makeConfiguration() const {
  platform::PeerConnectionConfiguration configuration;
  for (const ICEServerSpec &server : iceServers_) {
    platform::IceServer entry{server.urls, std::nullopt, std::nullopt};
    // A lone username or a lone credential is dropped.
    if (server.username && server.credential) {
      entry.username = server.username;
      entry.credential = server.credential;
    }
    configuration.iceServers.push_back(std::move(entry));
  }
  configuration.transportPolicy =
      isRelayOnly_ ? platform::IceTransportPolicy::relay : platform::IceTransportPolicy::all;
  configuration.pinLoopbackForTests = options_.pinLoopbackForTests;
  return configuration;
}

// ---- start and media ----

OptionalError<PeerSessionError> PeerSession::start() {
  MainThreadCheck::require();
  // A second start is a success that does nothing. After close() there is no connection either, so
  // the next check is what keeps a closed session from coming back. A start that failed leaves
  // both unset and may be tried again.
  if (connection_) return std::nullopt;
  if (closed_) return PeerSessionError::noPeerConnection();
  return buildConnection();
}

// Shared by start() and rebuildForRestart(). Media is set up before the channels open, and both
// before an offer is made, so the offer describes them together.
OptionalError<PeerSessionError> PeerSession::buildConnection() {
  auto connection = factory_.create(makeConfiguration(), *this);
  if (!connection) return PeerSessionError::factoryUnavailable();
  // Stored before the media set-up, because configureMedia() and its helpers work on the member.
  connection_ = std::move(connection);
  if (auto failed = configureMedia()) {
    // A connection without its video is of no use to the session: it goes, as a refused one would.
    FHLog::error([&] { return "transport: " + failed->text(); });
    connection_->close();
    connection_.reset();
    hasVideoTrack_ = false;
    return failed;
  }
  // Moves on once the connection has its media. A coroutine that noted the earlier number then
  // sees that its answer belongs to a replaced connection.
  ++generation_;
  // The flag speaks of the current connection only, so a relay candidate gathered by the last one
  // no longer counts.
  relayCandidateGathered_ = false;
  // The answerer opens none: its channels arrive from the peer through onRemoteDataChannel().
  if (isOfferer_) openChannels();
  return std::nullopt;
}

// Sets up the media of the role on a new connection. An error returned here makes
// buildConnection() discard the connection.
OptionalError<PeerSessionError> PeerSession::configureMedia() {
  switch (mediaRole_) {
    case PeerMediaRole::sendScreen:
      if (auto failed = connection_->addScreenTrack(std::string(mediaStreamID))) {
        return PeerSessionError::mediaSetup(failed->message);
      }
      hasVideoTrack_ = true;
      // A profile applied before the track existed, or on the connection before a restart, has to
      // be put on the new track here; apply() itself skips the media while there is no track.
      if (appliedProfile_) applyProfileToMedia();
      return preferH264();
    case PeerMediaRole::receiveScreen:
      if (auto failed = connection_->addReceiveOnlyVideo(std::string(mediaStreamID))) {
        return PeerSessionError::mediaSetup(failed->message);
      }
      // hasVideoTrack_ stays false for this role, since it tells of an outgoing track. submit(),
      // frameSink() and activeEncodingCapBps() therefore do nothing on the receiving side.
      return preferH264();
    case PeerMediaRole::none:
      break;
  }
  return std::nullopt;
}

// Puts the H.264 entries first and keeps the other codecs behind them, so a peer without H.264 can
// still agree on something. Without a transceiver or a capability list the library's own order
// stands, and that counts as success.
OptionalError<PeerSessionError> PeerSession::preferH264() {
  if (!connection_->hasVideoTransceiver()) return std::nullopt;
  const std::vector<platform::CodecCapability> capabilities = factory_.receiverVideoCapabilities();
  if (capabilities.empty()) return std::nullopt;
  std::vector<platform::CodecCapability> h264;
  std::vector<platform::CodecCapability> others;
  for (const auto &codec : capabilities) {
    (equalsIgnoringCase(codec.name, "H264") ? h264 : others).push_back(codec);
  }
  // An H.264 entry that names no packetization-mode means mode 0, so it is ranked as "0".
  auto mode = [](const platform::CodecCapability &codec) {
    auto found = codec.parameters.find("packetization-mode");
    return found == codec.parameters.end() ? std::string("0") : found->second;
  };
  // Higher modes come first and equal ones keep the factory's order: entries with modes 1, 0, 1
  // end up as the first, the third, then the second.
  std::stable_sort(h264.begin(), h264.end(), [&](const auto &a, const auto &b) { return mode(a) > mode(b); });
  if (h264.empty()) {
    FHLog::error([] { return "transport: this build has no H.264 — video will use a SOFTWARE codec"; });
    // Not an error: the session goes on with whatever codec order the library has.
    return std::nullopt;
  }
  std::vector<platform::CodecCapability> preferences = h264;
  preferences.insert(preferences.end(), others.begin(), others.end());
  if (auto refused = connection_->setVideoCodecPreferences(preferences)) {
    return PeerSessionError::mediaSetup("the video codec order could not be set: " + refused->message);
  }
  FHLog::info([&] {
    std::vector<std::string> mimeTypes;
    for (const auto &codec : preferences)
      mimeTypes.push_back(codec.mimeType);
    return "transport: codec preference " + joined(mimeTypes, 3, ",");
  });
  return std::nullopt;
}

// The receiving side takes nothing but mouse moves from the hi channel; the other messages are
// read from ctrl. Both channels are created before the offer, which has to announce them.
void PeerSession::openChannels() {
  ctrl_ = connection_->createDataChannel(std::string(ctrlLabel), true, std::nullopt);
  hi_ = connection_->createDataChannel(std::string(hiLabel), false, 0);
}

// ---- descriptions ----

std::string PeerSession::pinH264(const std::string &type, const std::string &sdp) const {
  // Works on the SDP text, in addition to the codec order set on the transceiver: H.264 is moved
  // to the front first and its level is raised afterwards. The result is both installed locally
  // and sent, so the two sides work from the same codec order.
  std::string pinned =
      SDPCodecPreference::raiseH264Level(SDPCodecPreference::preferCodec("H264", sdp), SDPCodecPreference::level5_2);
  if (auto name = SDPCodecPreference::firstVideoCodecName(pinned)) {
    FHLog::info([&] {
      return "transport: local " + std::string(type == "offer" ? "offer" : "answer") + " prefers " + *name + " [" +
             joined(SDPCodecPreference::videoPayloadOrder(pinned), 6, " ") +
             "] h264=" + joined(SDPCodecPreference::h264ProfileLevelIDs(pinned), SIZE_MAX, ",");
    });
  }
  return pinned;
}

// A restart does not reuse the connection: it is replaced, and the offer is made on the new one.
QCoro::Task<PeerSessionResult<PeerSession::LocalDescription>> PeerSession::createOffer(bool restart) {
  MainThreadCheck::require();
  // Must come before the rebuild, which uses connection_ without checking it.
  if (!connection_) co_return PeerSessionError::noPeerConnection();
  if (restart) rebuildForRestart();
  // Checked again because a rebuild that fails leaves no connection behind.
  if (!connection_) co_return PeerSessionError::noPeerConnection();
  co_return co_await makeLocalDescription(true, restart);
}

// Takes no restart flag: when the peer restarts, setRemoteDescription() has already rebuilt the
// connection by the time the answer is made.
QCoro::Task<PeerSessionResult<PeerSession::LocalDescription>> PeerSession::createAnswer() {
  MainThreadCheck::require();
  if (!connection_) co_return PeerSessionError::noPeerConnection();
  co_return co_await makeLocalDescription(false, false);
}

// Creates the description, edits its codecs, installs it, and then adds the offer tie to the copy
// the caller gets. Each of the two waits gives close() or a restart room to run, so the state is
// compared again after each one.
QCoro::Task<PeerSessionResult<PeerSession::LocalDescription>> PeerSession::makeLocalDescription(bool offer,
                                                                                                bool restart) {
  // Taken before the first wait. Afterwards `alive` has to be tested ahead of generation_ or
  // connection_, because those are members and are gone with the session.
  const auto alive = alive_.token();
  platform::PeerConnection *connection = connection_.get();
  const int generation = generation_;
  auto created = co_await CallbackAwaitable<platform::DescriptionResult>([&](auto done) {
    if (offer) {
      connection->createOffer(restart, done);
    } else {
      connection->createAnswer(done);
    }
  });
  if (auto *error = std::get_if<platform::PeerConnectionError>(&created)) {
    co_return PeerSessionError::webRTC(error->message);
  }
  // The connection this request began on may be gone (closed or rebuilt); its answer is then void.
  if (!alive || generation != generation_ || !connection_) co_return PeerSessionError::noPeerConnection();
  auto description = std::get<platform::SessionDescription>(std::move(created));
  const std::string type = offer ? "offer" : "answer";
  description.sdp = pinH264(type, description.sdp);
  auto installed = co_await CallbackAwaitable<platform::OperationResult>(
      [&](auto done) { connection->setLocalDescription(description, done); });
  if (installed) co_return PeerSessionError::webRTC(installed->message);
  // Worked out anew after the second wait. If a restart came in between, offerTie_ and
  // awaitingAnswer_ belong to the newer offer and must stay as they are.
  const bool current = alive && generation == generation_;
  // The tie goes out with the description only: the connection below never sees it.
  if (offer && current) {
    // Each offer gets its own tie, so that setRemoteDescription() can tell an answer to this offer
    // from a late answer to the one before it.
    offerTie_ = SDPOfferTie::fresh();
    awaitingAnswer_ = true;
    description.sdp = SDPOfferTie::with(description.sdp, *offerTie_);
  } else if (!offer && current && remoteOfferTie_) {
    // The answer repeats the tie of the offer it was made for. An offer that came without one is
    // answered without one.
    description.sdp = SDPOfferTie::with(description.sdp, *remoteOfferTie_);
  }
  if (alive && restart && generation == generation_) {
    // The restart offer is on its way to the caller, who sends it before the event loop runs
    // again; the new connection's candidates follow it.
    QTimer::singleShot(0, this, [this, generation] {
      // Another restart before this runs has begun a hold of its own, which has to last until its
      // own offer is out.
      if (generation == generation_) releaseHeldCandidates();
    });
  }
  co_return LocalDescription{type, description.sdp};
}

// Clears what belonged to the old connection and builds the next. The server list, relay policy,
// quality profile, last frame, ICE state, running outage timer and outgoing move counter stay,
// since they describe the session and not one connection.
void PeerSession::rebuildForRestart() {
  // The old connection goes with its callbacks; nothing of it reaches the delegate any more.
  if (ctrl_) ctrl_->close();
  if (hi_) hi_->close();
  connection_->close();
  connection_.reset();
  ctrl_.reset();
  hi_.reset();
  // Lowered so that the opening of the new channels counts as a change and is announced;
  // handleChannelState() ignores a flag that already has the new value.
  ctrlOpen_ = false;
  hiOpen_ = false;
  // Until the new connection has its remote description, the peer's candidates must go to the
  // buffer again.
  hasRemoteDescription_ = false;
  awaitingAnswer_ = false;
  offerTie_.reset();
  remoteOfferTie_.reset();
  bufferedCandidates_.clear();
  remoteVideoTrack_.reset();
  hasVideoTrack_ = false;
  // Set before the build, so the hold is in place for whatever the new connection gathers. A peer
  // running this code would add a candidate that overtakes the restart offer to the connection it
  // is about to drop. An answerer holds nothing back.
  holdingCandidates_ = isOfferer_;
  heldCandidates_.clear();
  FHLog::info([&] {
    return std::string("transport: ICE restart on a fresh connection") + (isRelayOnly_ ? " (relay only)" : "");
  });
  if (const auto notBuilt = buildConnection()) {
    // The restart's offer or answer then fails for want of a connection, and says so.
    FHLog::error([&] { return "transport: the ICE restart has no connection: " + notBuilt->text(); });
    // No offer will follow to release the hold, so it ends here.
    holdingCandidates_ = false;
    return;
  }
  // The new track has shown nothing yet; the last frame gives it a picture before the next one is
  // submitted. framesSubmitted_ does not rise, as this is no new frame.
  if (lastFrame_ && connection_) connection_->submitFrame(lastFrame_, lastFrameTimeNs_);
}

// The flag has to fall first, or onIceCandidate() would put each candidate back in the held list.
// The list is moved out because a delegate call inside the loop could start a restart, which
// clears the member.
void PeerSession::releaseHeldCandidates() {
  holdingCandidates_ = false;
  auto held = std::move(heldCandidates_);
  heldCandidates_.clear();
  for (const auto &candidate : held)
    onIceCandidate(candidate);
}

QCoro::Task<OptionalError<PeerSessionError>> PeerSession::setRemoteDescription(std::string type, std::string sdp,
                                                                               std::string verifiedFingerprints) {
  // Takes the steps in a fixed order: clean the text, rebuild if the offer is a restart, match an
  // answer to its offer, install, check the fingerprints, then add the candidates that came early.
  MainThreadCheck::require();
  if (!connection_) co_return PeerSessionError::noPeerConnection();
  if (type != "offer" && type != "answer") {
    co_return PeerSessionError::invalidRemoteSignal("sdpType " + type + " is neither offer nor answer");
  }
  // The offer tie is read here and never reaches the connection.
  const std::optional<std::string> tie = SDPOfferTie::read(sdp);
  std::string cleaned;
  // The text loses its candidates as well as its tie, so remote candidates enter through
  // addCandidate() alone. A failure here leaves the session as it was, since nothing has been
  // changed yet.
  try {
    cleaned = SDPOfferTie::without(TolvaneCore::SdpAuth::withoutCandidates(sdp));
  } catch (const TolvaneCore::TolvaneCoreError &error) {
    co_return PeerSessionError::sharedCore(error.message());
  }
  if (auto name = SDPCodecPreference::firstVideoCodecName(cleaned)) {
    FHLog::info([&] {
      return "transport: remote " + type + " prefers " + *name + " [" +
             joined(SDPCodecPreference::videoPayloadOrder(cleaned), 6, " ") + "]";
    });
  }
  // A new offer while one is installed is the peer's ICE restart: it needs a fresh connection.
  if (type == "offer" && hasRemoteDescription_) rebuildForRestart();
  // The rebuild just above may have failed and left no connection.
  if (!connection_) co_return PeerSessionError::noPeerConnection();
  const bool answer = type == "answer";
  if (answer) {
    // A second answer to the same offer stops here. Example: after an offer with tie A and a
    // restart offer with tie B, a late answer with A is refused below, while one with B or with no
    // tie goes on.
    if (!awaitingAnswer_) co_return PeerSessionError::noOfferAwaitsAnswer();
    // An answer tied to another offer answers one a restart has replaced; one without a tie comes
    // from a peer that copies none and is taken as the answer to the offer awaiting one.
    if (tie && tie != offerTie_) co_return PeerSessionError::answersAnEarlierOffer();
    // Taken now: an answer that arrives while this one is being installed finds none awaited.
    awaitingAnswer_ = false;
  } else {
    // The answer made for this offer carries its tie.
    remoteOfferTie_ = tie;
  }

  // Noted after the possible rebuild, so the generation is that of the connection this description
  // goes into.
  const auto alive = alive_.token();
  platform::PeerConnection *connection = connection_.get();
  const int generation = generation_;
  const platform::SessionDescription description{type == "offer" ? platform::SdpType::offer : platform::SdpType::answer,
                                                 cleaned};
  auto installed = co_await CallbackAwaitable<platform::OperationResult>(
      [&](auto done) { connection->setRemoteDescription(description, done); });
  // hasRemoteDescription_ is still false after a refusal, so candidates keep going to the buffer
  // and a further offer is tried on this same connection without a rebuild.
  if (installed) {
    // The offer still awaits an answer: a good one may yet come.
    if (answer && alive && generation == generation_) awaitingAnswer_ = true;
    co_return PeerSessionError::webRTC(installed->message);
  }
  std::optional<std::string> installedSDP;
  if (alive && generation == generation_ && connection_) installedSDP = connection_->remoteDescriptionSdp();
  try {
    // The fingerprints are held against the SDP read back from the connection, not the text passed
    // in. This must come before hasRemoteDescription_ is set and before a candidate is added; when
    // it throws, the whole session is closed.
    TolvaneCore::SdpAuth::requireInstalled(verifiedFingerprints, installedSDP);
  } catch (const TolvaneCore::TolvaneCoreError &error) {
    if (alive) close();
    co_return PeerSessionError::installedFingerprintsRejected(error.message());
  }
  if (!alive || generation != generation_) co_return PeerSessionError::noPeerConnection();
  // Set before the buffer is emptied: a candidate that arrives during the waits below goes
  // straight to the connection instead of into a buffer nobody empties again.
  hasRemoteDescription_ = true;
  // Moved out because close() or a restart may clear the member while the loop is waiting.
  auto buffered = std::move(bufferedCandidates_);
  bufferedCandidates_.clear();
  for (auto &candidate : buffered) {
    // One refused candidate does not stop the others.
    if (const auto refused = co_await addToConnection(std::move(candidate))) {
      FHLog::error([&] { return "transport: dropped a buffered remote candidate: " + refused->text(); });
    }
    // The remaining candidates were meant for a connection that has been replaced, so they are
    // dropped.
    if (!alive || generation != generation_) break;
  }
  co_return std::nullopt;
}

QCoro::Task<OptionalError<PeerSessionError>> PeerSession::addCandidate(std::string candidate,
                                                                       std::optional<std::string> sdpMid,
                                                                       std::optional<int64_t> sdpMLineIndex) {
  MainThreadCheck::require();
  if (!connection_) co_return PeerSessionError::noPeerConnection();
  // An empty candidate line is accepted and ignored; it neither reaches the connection nor takes a
  // place in the buffer.
  if (candidate.empty()) co_return std::nullopt;
  // A missing index counts as 0. The range is checked while the value is still 64 bits wide,
  // before it is narrowed to int.
  const int64_t index = sdpMLineIndex.value_or(0);
  if (index < mLineIndexMinimum || index > mLineIndexMaximum) {
    co_return PeerSessionError::invalidRemoteSignal("sdpMLineIndex " + std::to_string(index) + " is outside " +
                                                    std::to_string(mLineIndexMinimum) + "..." +
                                                    std::to_string(mLineIndexMaximum));
  }
  BufferedCandidate entry{std::move(candidate), std::move(sdpMid), static_cast<int>(index)};
  if (hasRemoteDescription_) co_return co_await addToConnection(std::move(entry));
  // The limit keeps a peer that never sends its description from growing the buffer without end.
  // Candidates already in it stay when a further one is refused.
  if (bufferedCandidates_.size() >= candidateBufferLimit) {
    co_return PeerSessionError::invalidRemoteSignal("too many candidates before the remote description");
  }
  bufferedCandidates_.push_back(std::move(entry));
  co_return std::nullopt;
}

// The candidate is taken by value, so it lives in the coroutine through the wait.
QCoro::Task<OptionalError<PeerSessionError>> PeerSession::addToConnection(BufferedCandidate candidate) {
  // Catches a close() between two buffered candidates, which the generation number does not show.
  if (!connection_) co_return PeerSessionError::noPeerConnection();
  platform::PeerConnection *connection = connection_.get();
  const platform::IceCandidate ice{candidate.candidate, candidate.sdpMid, candidate.index};
  auto added =
      co_await CallbackAwaitable<platform::OperationResult>([&](auto done) { connection->addIceCandidate(ice, done); });
  if (added) co_return PeerSessionError::webRTC(added->message);
  co_return std::nullopt;
}

// An unchanged list is a success without a call. Before start() the new list is simply kept for
// the connection to come.
OptionalError<PeerSessionError> PeerSession::updateICEServers(std::vector<ICEServerSpec> servers) {
  if (servers == iceServers_) return std::nullopt;
  auto previous = std::move(iceServers_);
  iceServers_ = std::move(servers);
  if (!connection_) return std::nullopt;
  // Never rebuilds: TURN servers are added for gathering from now on.
  const auto refused = connection_->setConfiguration(makeConfiguration());
  if (!refused) {
    FHLog::info([&] { return "transport: ICE servers updated (" + std::to_string(iceServers_.size()) + ")"; });
    return std::nullopt;
  }
  // The old list returns, so a later rebuild does not use servers this connection refused.
  iceServers_ = std::move(previous);
  FHLog::error([&] { return "transport: the connection refused the new ICE server list: " + refused->message; });
  return PeerSessionError::webRTC("the new ICE server list was refused");
}

// Follows the current list, so it can change after updateICEServers(); an empty list gives false.
bool PeerSession::hasRelay() const {
  return std::ranges::any_of(iceServers_, [](const ICEServerSpec &server) { return server.isRelay(); });
}

// A session already relay-only, by force or by an earlier switch, reports success and changes
// nothing.
OptionalError<PeerSessionError> PeerSession::switchToRelayOnly() {
  if (isRelayOnly_) return std::nullopt;
  return switchRelayPolicy(true);
}

// Goes back only from a switch made during the session. One that was started relay-only stays so,
// and the call still reports success.
OptionalError<PeerSessionError> PeerSession::switchToEveryCandidate() {
  if (!isRelayOnly_ || startedRelayOnly_) return std::nullopt;
  return switchRelayPolicy(false);
}

OptionalError<PeerSessionError> PeerSession::switchRelayPolicy(bool relayOnly) {
  if (!connection_) return PeerSessionError::noPeerConnection();
  const std::string policy = relayOnly ? "relay-only" : "every-candidate";
  // Set before the call because makeConfiguration() reads it.
  isRelayOnly_ = relayOnly;
  // Takes full effect with the restart that follows, which builds a connection with this policy.
  const auto refused = connection_->setConfiguration(makeConfiguration());
  if (!refused) {
    FHLog::info([&] { return "transport: ICE transport policy is now " + policy; });
    return std::nullopt;
  }
  // The negation is the former value: both callers get here only when the policy really changes.
  isRelayOnly_ = !relayOnly;
  FHLog::error(
      [&] { return "transport: the connection refused the " + policy + " configuration: " + refused->message; });
  return PeerSessionError::webRTC("the " + policy + " configuration was refused");
}

// Final and repeatable: closed_ is set first, so a nested or second call returns at once, and
// start() refuses from then on. Channels are closed before the connection they run on.
void PeerSession::close() {
  MainThreadCheck::require();
  if (closed_) return;
  closed_ = true;
  if (ctrl_) ctrl_->close();
  if (hi_) hi_->close();
  if (connection_) connection_->close();
  ctrl_.reset();
  hi_.reset();
  connection_.reset();
  hasVideoTrack_ = false;
  remoteVideoTrack_.reset();
  hasRemoteDescription_ = false;
  awaitingAnswer_ = false;
  offerTie_.reset();
  remoteOfferTie_.reset();
  bufferedCandidates_.clear();
  heldCandidates_.clear();
  holdingCandidates_ = false;
  lastFrame_.reset();
  ctrlOpen_ = false;
  hiOpen_ = false;
  outage_.stop();
  // Written directly, so the delegate hears of no state change from this close.
  iceState_ = ICELinkState::Closed;
}

// Asks the live connection, so it gives nothing before start() or after close().
std::optional<std::string> PeerSession::installedRemoteSDP() const {
  return connection_ ? connection_->remoteDescriptionSdp() : std::nullopt;
}

// Needs only a factory, no connection. The three keys are present even when their lists are empty.
std::map<std::string, std::vector<std::string>> PeerSession::videoCodecReport(
    const platform::PeerConnectionFactory &factory) {
  std::map<std::string, std::vector<std::string>> report;
  report["encoderFactory"] = factory.encoderNames();
  auto &senders = report["senderCapabilities"];
  for (const auto &codec : factory.senderVideoCapabilities())
    senders.push_back(capabilityEntry(codec));
  auto &receivers = report["receiverCapabilities"];
  for (const auto &codec : factory.receiverVideoCapabilities())
    receivers.push_back(capabilityEntry(codec));
  return report;
}

// ---- layer events ----

void PeerSession::onIceConnectionStateChanged(IceConnectionState state) {
  MainThreadCheck::require();
  const ICELinkState mapped = mapIceState(state);
  // Runs before the duplicate test so that the timer sees each report. Example: after the deadline
  // has set Failed, a Failed report from the library still stops the timer but is not announced
  // twice.
  followOutage(mapped);
  if (mapped == iceState_) return;
  iceState_ = mapped;
  if (delegate_) delegate_->didChangeICEState(*this, mapped);
}

void PeerSession::followOutage(ICELinkState state) {
  switch (state) {
    case ICELinkState::Disconnected:
      // A running timer is not restarted: disconnected at 0 s, checking at 2 s and disconnected
      // again at 5 s is one outage, and its deadline counts from 0 s.
      if (!outage_.isActive()) outage_.start();
      break;
    case ICELinkState::Connected:
    case ICELinkState::Completed:
    case ICELinkState::Failed:
      outage_.stop();
      break;
    default:  // new, checking: a rebuilt connection under way; the outage goes on (close() ends it)
      break;
  }
}

// Declares the failure itself, without waiting for the library to do so. A later Connected report
// still differs from Failed and is passed on as usual.
void PeerSession::outageDeadlinePassed() {
  if (closed_ || iceState_ == ICELinkState::Failed) return;
  FHLog::info([&] {
    return "transport: no ICE path for " + std::to_string(options_.outageDeadline.count()) +
           " ms since the outage began; ICE failed";
  });
  iceState_ = ICELinkState::Failed;
  if (delegate_) delegate_->didChangeICEState(*this, ICELinkState::Failed);
}

void PeerSession::onIceCandidate(const platform::IceCandidate &candidate) {
  MainThreadCheck::require();
  // Noted before the hold, so a relay candidate counts as soon as it is gathered and not when it
  // is sent.
  if (candidate.candidate.find(" typ relay") != std::string::npos) relayCandidateGathered_ = true;
  if (holdingCandidates_) {
    heldCandidates_.push_back(candidate);
    return;
  }
  if (delegate_) delegate_->didGatherCandidate(*this, candidate.candidate, candidate.sdpMid, candidate.sdpMLineIndex);
}

void PeerSession::onRemoteDataChannel(std::shared_ptr<platform::DataChannel> channel) {
  MainThreadCheck::require();
  const std::string label = channel->label();
  if (label == ctrlLabel) {
    ctrl_ = channel;
  } else if (label == hiLabel) {
    hi_ = channel;
  } else {
    return;  // not one of ours: neither kept nor listened to
  }
  // The channel may already be open when it arrives, so its state is taken at once. A later report
  // of the same state changes nothing and is not announced again.
  handleChannelState(label, channel->state() == DataChannelState::open);
}

void PeerSession::onDataChannelStateChanged(const std::string &label, DataChannelState state) {
  MainThreadCheck::require();
  handleChannelState(label, state == DataChannelState::open);
}

// Turns state reports into one announcement per opening. Connecting, closing and closed all count
// as not open; they lower the flag in silence, so the next opening is announced again.
void PeerSession::handleChannelState(const std::string &label, bool open) {
  bool *flag = label == ctrlLabel ? &ctrlOpen_ : label == hiLabel ? &hiOpen_ : nullptr;
  if (!flag || *flag == open) return;
  *flag = open;
  if (open && delegate_) delegate_->didOpenDataChannel(*this, label);
}

void PeerSession::onDataChannelMessage(const std::string &label, const std::string &bytes) {
  MainThreadCheck::require();
  // A message that does not decode is dropped without a log line or an answer.
  auto decoded = Envelope::decode(bytes);
  if (!decoded) return;
  const Envelope &envelope = *decoded;
  if (label == hiLabel) {
    if (envelope.type != CtrlType::mouseMove) return;
    auto move = envelope.decodePayload<MouseMovePayload>();
    // A move whose payload does not decode, or whose sequence number the gate turns down, is
    // dropped here.
    if (!move || !moveGate_.accept(move->seq)) return;
    if (delegate_) delegate_->didReceiveMouseMove(*this, *move);
    return;
  }
  // A delegate call below may destroy the session, so the last line tests this token before it
  // reads delegate_.
  const auto alive = alive_.token();
  if (envelope.type == CtrlType::ping) {
    if (auto ping = envelope.decodePayload<PingPayload>()) {
      // The pong returns the ping's own payload, so the stamp in it was made by the clock that
      // will measure it; the two machines' clocks need not agree.
      if (const auto notSent = sendFrame(CtrlType::pong, ping->toJson(), ctrlLabel))
        logNotSent(CtrlType::pong, *notSent);
    }
  } else if (envelope.type == CtrlType::pong) {
    if (auto pong = envelope.decodePayload<PingPayload>()) {
      // Example: a stamp of 1000000 ms read back at 1000.045 s gives 0.045 s. The wall clock may
      // be set back in between, which would make the result negative; it is then reported as 0.
      const double roundTrip = nowSeconds() - static_cast<double>(pong->t) / 1000.0;
      lastRoundTrip_ = roundTrip > 0 ? roundTrip : 0.0;
      if (delegate_) delegate_->didMeasureRoundTrip(*this, *lastRoundTrip_);
    }
  } else if (envelope.type == CtrlType::displayInfo) {
    if (auto info = envelope.decodePayload<DisplayInfoPayload>()) {
      if (delegate_) delegate_->didReceiveDisplayInfo(*this, *info);
    }
  }
  // Pings, pongs and display information are passed on here too, after their own handling and even
  // when their payload did not decode.
  if (alive && delegate_) delegate_->didReceiveCtrl(*this, envelope);
}

void PeerSession::onRemoteVideoTrack(std::shared_ptr<RemoteVideoTrack> track) {
  MainThreadCheck::require();
  // Repeats of the track already held are dropped, so the delegate is told once per track. It is
  // stored before that call, which passes the session and not the track.
  if (!track || track == remoteVideoTrack_) return;
  remoteVideoTrack_ = std::move(track);
  remoteVideoTrack_->setEnabled(true);
  if (delegate_) delegate_->peerSessionDidReceiveRemoteVideo(*this);
}

// ---- sending ----

OptionalError<PeerSessionError> PeerSession::sendFrame(std::string_view type, const nlohmann::json &payload,
                                                       std::string_view label) {
  // The way out for messages on both channels. Nothing is queued for later: a message that finds
  // its channel closed, does not encode or is refused comes back as an error, and the caller
  // decides what to do.
  MainThreadCheck::require();
  // A label other than hi selects ctrl.
  const auto &channel = label == hiLabel ? hi_ : ctrl_;
  if (!channel || channel->state() != DataChannelState::open) {
    return PeerSessionError::channelNotOpen(std::string(label));
  }
  auto frame = Envelope::encodeObject(type, std::nullopt, std::nullopt, nowMilliseconds(), payload);
  if (!frame) return PeerSessionError::encoding(frame.error().message);
  if (auto refused = channel->sendText(*frame)) {
    // The library refused it (its buffer is full or the channel is going away): not sent. The
    // sender repairs it where it can and logs it where it cannot.
    return PeerSessionError::channelRefused(std::string(label), refused->message);
  }
  return std::nullopt;
}

// A channel that is not open is logged as information, since that is normal while connecting or
// restarting. A refusal or another failure is logged as an error.
void PeerSession::logNotSent(std::string_view type, const PeerSessionError &notSent) {
  switch (notSent.kind()) {
    case PeerSessionError::Kind::channelRefused:
      FHLog::error([&] {
        return "transport: the '" + notSent.payload() + "' data channel refused a " + std::string(type) + " message (" +
               notSent.detail() + "); it is not sent";
      });
      return;
    case PeerSessionError::Kind::channelNotOpen:
      FHLog::info([&] {
        return "transport: a " + std::string(type) + " message was not sent: the '" + notSent.payload() +
               "' data channel is not open";
      });
      return;
    default:
      FHLog::error([&] { return "transport: a " + std::string(type) + " message was not sent: " + notSent.text(); });
  }
}

OptionalError<PeerSessionError> PeerSession::send(const OutboundInput &input) {
  // Moves take their own path because they need a sequence number, which the generic path below
  // does not give.
  if (const auto *move = std::get_if<OutboundInput::Move>(&input.value)) return sendMouseMove(move->x, move->y);
  nlohmann::json payload = std::visit(
      [](const auto &value) -> nlohmann::json {
        // Decided at compile time for each kind of input: one whose payload has toJson() sends it,
        // and one without sends an EmptyPayload.
        if constexpr (requires { value.payload.toJson(); }) {
          return value.payload.toJson();
        } else {
          return EmptyPayload{}.toJson();
        }
      },
      input.value);
  return sendFrame(input.messageType(), payload, input.channel());
}

// The counter runs on across restarts, so the numbers keep rising for a receiver that compares
// them.
OptionalError<PeerSessionError> PeerSession::sendMouseMove(double x, double y) {
  ++outgoingMoveSeq_;  // taken even when the send fails: numbers are never reused
  return sendFrame(CtrlType::mouseMove, MouseMovePayload{x, y, outgoingMoveSeq_}.toJson(), hiLabel);
}

OptionalError<PeerSessionError> PeerSession::sendCursorShape(CursorShape shape) {
  return sendFrame(CtrlType::cursorShape, CursorShapePayload::make(shape).toJson(), ctrlLabel);
}

// The stamp comes back in the peer's pong, where onDataChannelMessage() turns it into the round
// trip.
OptionalError<PeerSessionError> PeerSession::sendPing() {
  return sendFrame(CtrlType::ping, PingPayload{nowMilliseconds()}.toJson(), ctrlLabel);
}

OptionalError<PeerSessionError> PeerSession::sendDisplayInfo(const DisplayInfoPayload &info) {
  return sendFrame(CtrlType::displayInfo, info.toJson(), ctrlLabel);
}

// Logs both outcomes itself and still returns the error, so a caller need not log it again.
OptionalError<PeerSessionError> PeerSession::sendInputReset() {
  auto notSent = sendFrame(CtrlType::inputReset, EmptyPayload{}.toJson(), ctrlLabel);
  if (notSent) {
    logNotSent(CtrlType::inputReset, *notSent);
  } else {
    FHLog::info([] { return "transport: input reset sent"; });
  }
  return notSent;
}

OptionalError<PeerSessionError> PeerSession::sendQuality(QualityWireMode mode) {
  return sendFrame(CtrlType::quality, QualityPayload::make(mode).toJson(), ctrlLabel);
}

// Has to be sent before close(), which drops the channel; afterwards this returns a
// channel-not-open error.
OptionalError<PeerSessionError> PeerSession::sendSessionClose(const std::string &reason) {
  return sendFrame(CtrlType::sessionClose, SessionClosePayload{reason}.toJson(), ctrlLabel);
}

OptionalError<PeerSessionError> PeerSession::sendCtrl(std::string_view type, const nlohmann::json &payload) {
  return sendFrame(type, payload, ctrlLabel);
}

// ---- media ----

void PeerSession::submit(std::shared_ptr<const PixelBuffer> pixelBuffer, int64_t timeNs,
                         const platform::FrameSink *sentThrough) {
  MainThreadCheck::require();
  // Frames that come before the track exists or after close() are ignored and not counted.
  if (!connection_ || !hasVideoTrack_ || !pixelBuffer) return;
  ++framesSubmitted_;
  // Kept even for a frame a sink has already taken, because a restart needs the newest frame to
  // submit again.
  lastFrame_ = pixelBuffer;
  lastFrameTimeNs_ = timeNs;
  // A sink of a connection since replaced took it: the current connection has not seen it.
  if (sentThrough != nullptr && sentThrough == connection_->frameSink().get()) return;
  // Reached by a frame that went through no sink, or through the sink of an earlier connection.
  connection_->submitFrame(std::move(pixelBuffer), timeNs);
}

// The sink belongs to the current connection, so it has to be fetched again after a restart.
// submit() compares against it to avoid sending a frame twice.
std::shared_ptr<platform::FrameSink> PeerSession::frameSink() const {
  MainThreadCheck::require();
  if (!connection_ || !hasVideoTrack_) return nullptr;
  return connection_->frameSink();
}

void PeerSession::apply(const QualityProfile &quality) {
  MainThreadCheck::require();
  // Remembered even when there is no track yet; configureMedia() puts it on each new one.
  appliedProfile_ = quality;
  if (connection_ && hasVideoTrack_) applyProfileToMedia();
}

// Needs appliedProfile_ and a connection to be present; both callers make sure of that.
void PeerSession::applyProfileToMedia() {
  const QualityProfile &profile = *appliedProfile_;
  // Frames are encoded at the profile's encode size, which the capture already delivers; the
  // scale-down factor is kept on the encoding but not applied a second time.
  if (profile.encodeWidth > 0) {
    connection_->adaptOutputFormat(profile.encodeWidth, profile.encodeHeight, profile.maxFramerate);
  }
  platform::VideoEncoding encoding;
  encoding.active = true;
  // The profile holds 64-bit rates and the encoding takes int, so 3000000000 becomes 2147483647
  // instead of wrapping to a negative rate.
  encoding.maxBitrateBps = static_cast<int>(std::min<int64_t>(profile.maxBitrateBps, INT32_MAX));
  encoding.minBitrateBps = static_cast<int>(std::min<int64_t>(profile.minBitrateBps, INT32_MAX));
  encoding.maxFramerate = profile.maxFramerate;
  // A factor below 1 would ask for enlargement, so 0.5 becomes 1.0, which leaves the size alone.
  encoding.scaleResolutionDownBy = std::max(profile.scaleResolutionDownBy, 1.0);
  connection_->setVideoEncoding(encoding);
}

// Reads the cap back from the connection instead of from appliedProfile_, so it tells what is in
// force on the track. It is empty when there is no track or no cap.
std::optional<int64_t> PeerSession::activeEncodingCapBps() const {
  if (!connection_ || !hasVideoTrack_) return std::nullopt;
  auto encoding = connection_->videoEncoding();
  if (!encoding || !encoding->maxBitrateBps) return std::nullopt;
  return *encoding->maxBitrateBps;
}

// Empty means there was no connection to ask, which differs from a list without entries. No member
// is read after the wait.
QCoro::Task<std::optional<std::vector<StatisticsEntry>>> PeerSession::statisticsEntries() {
  if (!connection_) co_return std::nullopt;
  platform::PeerConnection *connection = connection_.get();
  auto entries =
      co_await CallbackAwaitable<std::vector<StatisticsEntry>>([&](auto done) { connection->getStatistics(done); });
  co_return entries;
}

// Without a connection the caller gets default values, not an empty result.
QCoro::Task<VideoStatistics> PeerSession::videoStatistics() {
  auto entries = co_await statisticsEntries();
  co_return entries ? VideoStatistics::parse(*entries) : VideoStatistics{};
}

// Keeps the missing connection visible as an empty result, unlike videoStatistics().
QCoro::Task<std::optional<ICEPathStatistics>> PeerSession::icePathStatistics() {
  auto entries = co_await statisticsEntries();
  if (!entries) co_return std::nullopt;
  co_return ICEPathStatistics::parse(*entries);
}

}  // namespace farhand
