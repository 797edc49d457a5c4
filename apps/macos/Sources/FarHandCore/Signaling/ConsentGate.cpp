/*
 * Decides whether a peer with a proved key may proceed, and on a host runs the prompt that asks
 * the user. admitPeer() feeds the admission into the state machine, whose actions come back as
 * presentConsent() and dismissConsent(); between those two, consentControllerKey_ names the
 * controller whose ledger is charged. Signals held meanwhile wait for releaseHeldSignals(). A
 * controller instead runs a watch that ends in a flag and an event. Code that goes on after a wait
 * checks the alive token before it touches the gate or the coordinator.
 */
#include "FarHandCore/Signaling/ConsentGate.h"

#include <chrono>
#include <utility>

#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Identity/DeviceID.h"
#include "FarHandCore/Identity/IdentityStore.h"
#include "FarHandCore/Signaling/CoordinatorClock.h"
#include "FarHandCore/Transport/PeerSession.h"
#include "TolvaneCore/ConsentPolicy.h"
#include "TolvaneCore/DevicePublicKey.h"

namespace farhand {

using TolvaneCore::ConsentOutcome;
using TolvaneCore::ConsentPolicy;
using TolvaneCore::DevicePublicKey;
using TolvaneCore::GuessLedger;
using TolvaneCore::SessionPhase;
using TolvaneCore::SessionRole;

ConsentGate::~ConsentGate() {
  MainThreadCheck::require();
  // Ends the token before cancelling: the watch coroutine resumes later from the event loop and
  // must then find it false.
  alive_.end();
  if (acceptanceWatch_) acceptanceWatch_->cancel();
}

QCoro::Task<> ConsentGate::answerConsent(bool allow, std::string promptID) {
  MainThreadCheck::require();
  auto &c = coordinator_;
  // A late answer to a prompt that has since been replaced must not decide the new one.
  if (!c.consentRequest() || c.consentRequest()->promptID != promptID) co_return;
  co_await c.feedConsentAnswer(allow, std::move(promptID));
}

QCoro::Task<> ConsentGate::admitPeer(std::string pubkey) {
  MainThreadCheck::require();
  auto &c = coordinator_;
  if (c.role() == SessionRole::Controller) {
    // Started before the feed, so that a stop during the feed finds a watch to cancel.
    watchForAcceptance();
    co_return co_await c.feedPeerAdmitted();
  }
  if (!c.machine().consentRequired()) co_return co_await c.feedPeerAdmitted();

  bool shouldPrompt = false;
  try {
    // Only the yes or no is used and nothing is saved here; presentConsent() charges the budget.
    shouldPrompt = ConsentPolicy::admit(c.guessLedger(pubkey), c.now()).shouldPrompt();
  } catch (const std::exception &) {
    // A budget that cannot be read is treated as spent: nobody is asked.
  }
  if (shouldPrompt) co_return co_await c.feedPeerAdmitted();

  FHLog::info([] { return "declined without asking: the consent budget for this controller or this computer is spent"; });
  // The second field marks the decline as automatic; dismissConsent() passes false there.
  c.report(coordinator_event::ConsentEnded{ConsentOutcome::Declined, true});
  co_await c.feedUserEnded("declined");
}

// ---- the controller's acceptance watch ----

bool ConsentGate::awaitsAcceptance(SessionPhase::Kind phase, bool hostDescriptionArrived) {
  return phase == SessionPhase::Kind::Connecting && !hostDescriptionArrived;
}

void ConsentGate::watchForAcceptance() {
  MainThreadCheck::require();
  if (auto previous = std::exchange(acceptanceWatch_, nullptr)) previous->cancel();
  acceptanceWatch_ = TaskCancellation::make();
  // The task is not awaited and runs on by itself. It holds the cancellation by value, so
  // replacing the member does not free it.
  runAcceptanceWatch(acceptanceWatch_);
}

QCoro::Task<> ConsentGate::runAcceptanceWatch(std::shared_ptr<TaskCancellation> cancellation) {
  const auto alive = alive_.token();
  const bool elapsed = co_await coordinator_.clock().sleep(acceptanceDelay, cancellation);
  // The watch can be cancelled after its time has passed but before the posted resumption runs;
  // elapsed is then still true, hence the separate isCancelled() check.
  if (!elapsed || cancellation->isCancelled() || !alive) co_return;
  if (!awaitsAcceptance(coordinator_.phase().kind(), coordinator_.remoteDescriptionArrived())) co_return;
  coordinator_.setAwaitingPeerAcceptance(true);
  coordinator_.report(coordinator_event::AwaitingPeerAcceptance{});
}

void ConsentGate::stopAwaitingAcceptance() {
  MainThreadCheck::require();
  if (auto watch = std::exchange(acceptanceWatch_, nullptr)) watch->cancel();
  if (coordinator_.awaitingPeerAcceptance()) coordinator_.setAwaitingPeerAcceptance(false);
}

// ---- the host's prompt ----

QCoro::Task<> ConsentGate::presentConsent(TolvaneCore::CoreDate expiresAt, std::string promptID,
                                          bool replacesPrevious) {
  MainThreadCheck::require();
  auto &c = coordinator_;
  // Compared with the machine's prompt, since the request is not published yet.
  if (c.machine().consentPromptID() != promptID) co_return;

  std::optional<std::string> fingerprint;
  if (c.machine().sessionID() && c.expectedPeerPublicKey()) {
    try {
      fingerprint = DevicePublicKey::fingerprint(*c.expectedPeerPublicKey());
    } catch (const std::exception &) {
    }
  }
  // A controller whose fingerprint cannot be shown is declined through the machine, as if the user
  // had refused.
  if (!fingerprint) co_return co_await c.feedConsentAnswer(false, std::move(promptID));

  consentControllerKey_ = c.expectedPeerPublicKey();
  // Charged before the request is published, so a prompt that is never answered still counts. The
  // key must be set first, as the update dereferences it.
  updateConsentLedger(&ConsentPolicy::prompted);
  ConsentRequest request{
      .promptID = promptID,
      .controllerLabel = trustedLabel(*consentControllerKey_),
      .controllerDeviceID = c.machine().peerDeviceID(),
      .controllerFingerprint = fingerprint,
      .replacesPrevious = replacesPrevious,
      .presentedAt = c.now(),
      .expiresAt = expiresAt,
  };
  c.setConsentRequest(request);
  c.report(coordinator_event::ConsentRequested{std::move(request)});
}

void ConsentGate::dismissConsent(ConsentOutcome outcome) {
  MainThreadCheck::require();
  auto &c = coordinator_;
  c.setConsentRequest(std::nullopt);
  if (outcome != ConsentOutcome::Allowed) {
    // The provisional decline written with the prompt stands.
    heldRemoteSDP_.reset();
    heldCandidates_.clear();
  } else if (consentControllerKey_) {
    // An allow is the one outcome that updates the ledger here, and it needs the key that is reset
    // just below.
    updateConsentLedger(&ConsentPolicy::allowed);
  }
  consentControllerKey_.reset();
  c.report(coordinator_event::ConsentEnded{outcome, false});
}

void ConsentGate::updateConsentLedger(const ConsentStep &step) {
  auto &c = coordinator_;
  try {
    const auto decision = step(c.guessLedger(*consentControllerKey_), c.now());
    // Computed before either save, so if it throws, neither counter is written.
    const std::string key = DevicePublicKey::canonical(*consentControllerKey_);
    c.identity().secrets().saveGuessCounter(decision.ledger().controller, key);
    c.identity().secrets().saveGuessCounter(decision.ledger().host, std::string(GuessLedger::hostKey));
  } catch (const std::exception &error) {
    FHLog::error([&] { return std::string("consent ledger not updated: ") + error.what(); });
  }
}

void ConsentGate::peerStarting() {
  MainThreadCheck::require();
  auto &c = coordinator_;
  const auto &peerKey = c.expectedPeerPublicKey();
  if (c.role() != SessionRole::Host || !peerKey) return;
  const auto &deviceID = c.machine().peerDeviceID();
  // Stored as the label for a later prompt; when it is empty, trustedLabel() answers nothing.
  const std::string label = deviceID ? DeviceID::formatted(*deviceID) : std::string();
  const auto now = std::chrono::time_point_cast<std::chrono::system_clock::duration>(c.now());
  try {
    c.identity().secrets().recordTrustedController(*peerKey, label, now);
  } catch (const std::exception &) {
    // Only the label of a later prompt depends on it.
  }
}

std::optional<std::string> ConsentGate::trustedLabel(const std::string &key) const {
  MainThreadCheck::require();
  try {
    const auto controllers = coordinator_.identity().secrets().trustedControllers();
    const auto found = controllers.find(key);
    if (found == controllers.end() || found->second.label.empty()) return std::nullopt;
    return found->second.label;
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

// ---- held signals ----

RemoteSignalDisposition ConsentGate::disposition(const std::string &sessionID) const {
  return remoteSignalDisposition(sessionID, coordinator_.machine(), coordinator_.peer() != nullptr);
}

void ConsentGate::holdDescription(SDPPayload payload) {
  MainThreadCheck::require();
  heldRemoteSDP_ = std::move(payload);
}

void ConsentGate::holdCandidate(ICEPayload payload) {
  MainThreadCheck::require();
  if (heldCandidates_.size() < heldCandidateLimit) heldCandidates_.push_back(std::move(payload));
}

QCoro::Task<> ConsentGate::releaseHeldSignals() {
  MainThreadCheck::require();
  auto &c = coordinator_;
  const auto alive = alive_.token();
  // Both are moved out first: signals held again during a wait go into the emptied members and do
  // not disturb the loop below.
  auto description = std::exchange(heldRemoteSDP_, std::nullopt);
  auto candidates = std::exchange(heldCandidates_, {});
  // The description goes first, since WebRTC accepts a candidate only once a remote description is
  // set.
  if (description) {
    co_await c.handleRemoteSDP(std::move(*description));
    if (!alive) co_return;
  }
  for (auto &candidate : candidates) {
    // Judged for each candidate, as an earlier wait may have changed the session or the peer
    // connection.
    switch (disposition(candidate.sessionId)) {
      case RemoteSignalDisposition::drop:
        break;
      case RemoteSignalDisposition::hold:
        holdCandidate(std::move(candidate));
        break;
      case RemoteSignalDisposition::apply: {
        const auto refused =
            co_await c.peer()->addCandidate(candidate.candidate, candidate.sdpMid, candidate.sdpMLineIndex);
        if (!alive) co_return;
        if (refused) FHLog::error([&] { return "dropped a remote candidate: " + refused->text(); });
        break;
      }
    }
  }
}

void ConsentGate::clearConsentState() {
  MainThreadCheck::require();
  heldRemoteSDP_.reset();
  heldCandidates_.clear();
  coordinator_.setConsentRequest(std::nullopt);
  consentControllerKey_.reset();
  stopAwaitingAcceptance();
}

}  // namespace farhand
