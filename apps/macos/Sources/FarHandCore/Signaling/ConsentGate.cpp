#include "FarHandCore/Signaling/ConsentGate.h"

#include <chrono>
#include <utility>

#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Identity/DeviceID.h"
#include "FarHandCore/Identity/IdentityStore.h"
#include "FarHandCore/Signaling/AccessCodeExchangeDriver.h"
#include "FarHandCore/Signaling/NegotiationBridge.h"
#include "FarHandCore/Signaling/SessionCoordinator.h"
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
  if (acceptanceWatch_) acceptanceWatch_->cancel();
}

QCoro::Task<> ConsentGate::answerConsent(bool allow, std::string promptID) {
  auto &c = coordinator_;
  if (!c.consentRequest_ || c.consentRequest_->promptID != promptID) co_return;
  co_await c.performActions(c.machine_.consentAnswered(allow, promptID, c.now()));
}

QCoro::Task<> ConsentGate::admitPeer(std::string pubkey) {
  auto &c = coordinator_;
  if (c.role_ == SessionRole::Controller) {
    watchForAcceptance();
    co_return co_await c.performActions(c.machine_.pakeSucceeded(c.now()));
  }
  if (!c.machine_.consentRequired()) co_return co_await c.performActions(c.machine_.pakeSucceeded(c.now()));

  bool shouldPrompt = false;
  try {
    shouldPrompt = ConsentPolicy::admit(c.exchange_->guessLedger(pubkey), c.now()).shouldPrompt();
  } catch (const std::exception &) {
    // A budget that cannot be read is treated as spent: nobody is asked.
  }
  if (shouldPrompt) co_return co_await c.performActions(c.machine_.pakeSucceeded(c.now()));

  FHLog::info([] { return "declined without asking: the consent budget for this controller or this computer is spent"; });
  c.report(coordinator_event::ConsentEnded{ConsentOutcome::Declined, true});
  co_await c.feedUserEnded("declined");
}

// ---- the controller's acceptance watch ----

void ConsentGate::watchForAcceptance() {
  if (auto previous = std::exchange(acceptanceWatch_, nullptr)) previous->cancel();
  acceptanceWatch_ = TaskCancellation::make();
  runAcceptanceWatch(&coordinator_, coordinator_.alive_.token(), acceptanceWatch_);
}

QCoro::Task<> ConsentGate::runAcceptanceWatch(SessionCoordinator *coordinator, LifetimeGuard::Token alive,
                                              std::shared_ptr<TaskCancellation> cancellation) {
  const bool elapsed = co_await coordinator->clock().sleep(acceptanceDelay, cancellation);
  if (!elapsed || cancellation->isCancelled() || !alive) co_return;
  if (coordinator->phase_.kind() != SessionPhase::Kind::Connecting) co_return;
  coordinator->setAwaitingPeerAcceptance(true);
  coordinator->report(coordinator_event::AwaitingPeerAcceptance{});
}

void ConsentGate::stopAwaitingAcceptance() {
  if (auto watch = std::exchange(acceptanceWatch_, nullptr)) watch->cancel();
  if (coordinator_.awaitingPeerAcceptance_) coordinator_.setAwaitingPeerAcceptance(false);
}

// ---- the host's prompt ----

QCoro::Task<> ConsentGate::presentConsent(TolvaneCore::CoreDate expiresAt, std::string promptID,
                                          bool replacesPrevious) {
  auto &c = coordinator_;
  if (c.machine_.consentPromptID() != promptID) co_return;

  std::optional<std::string> fingerprint;
  if (c.machine_.sessionID() && c.expectedPeerPublicKey_) {
    try {
      fingerprint = DevicePublicKey::fingerprint(*c.expectedPeerPublicKey_);
    } catch (const std::exception &) {
    }
  }
  if (!fingerprint) co_return co_await c.performActions(c.machine_.consentAnswered(false, promptID, c.now()));

  consentControllerKey_ = c.expectedPeerPublicKey_;
  updateConsentLedger(&ConsentPolicy::prompted);
  ConsentRequest request{
      .promptID = promptID,
      .controllerLabel = trustedLabel(*consentControllerKey_),
      .controllerDeviceID = c.machine_.peerDeviceID(),
      .controllerFingerprint = fingerprint,
      .replacesPrevious = replacesPrevious,
      .presentedAt = c.now(),
      .expiresAt = expiresAt,
  };
  c.setConsentRequest(request);
  c.report(coordinator_event::ConsentRequested{std::move(request)});
}

void ConsentGate::dismissConsent(ConsentOutcome outcome) {
  auto &c = coordinator_;
  c.setConsentRequest(std::nullopt);
  if (outcome != ConsentOutcome::Allowed) {
    // The provisional decline written with the prompt stands.
    c.heldRemoteSDP_.reset();
    c.heldCandidates_.clear();
  } else if (consentControllerKey_) {
    updateConsentLedger(&ConsentPolicy::allowed);
  }
  consentControllerKey_.reset();
  c.report(coordinator_event::ConsentEnded{outcome, false});
}

void ConsentGate::updateConsentLedger(const ConsentStep &step) {
  auto &c = coordinator_;
  try {
    const auto decision = step(c.exchange_->guessLedger(*consentControllerKey_), c.now());
    const std::string key = DevicePublicKey::canonical(*consentControllerKey_);
    c.identity_.secrets().saveGuessCounter(decision.ledger().controller, key);
    c.identity_.secrets().saveGuessCounter(decision.ledger().host, std::string(GuessLedger::hostKey));
  } catch (const std::exception &error) {
    FHLog::error([&] { return std::string("consent ledger not updated: ") + error.what(); });
  }
}

void ConsentGate::peerStarting() {
  auto &c = coordinator_;
  if (c.role_ != SessionRole::Host || !c.expectedPeerPublicKey_) return;
  const auto &deviceID = c.machine_.peerDeviceID();
  const std::string label = deviceID ? DeviceID::formatted(*deviceID) : std::string();
  const auto now = std::chrono::time_point_cast<std::chrono::system_clock::duration>(c.now());
  try {
    c.identity_.secrets().recordTrustedController(*c.expectedPeerPublicKey_, label, now);
  } catch (const std::exception &) {
    // Only the label of a later prompt depends on it.
  }
}

std::optional<std::string> ConsentGate::trustedLabel(const std::string &key) const {
  try {
    const auto controllers = coordinator_.identity_.secrets().trustedControllers();
    const auto found = controllers.find(key);
    if (found == controllers.end() || found->second.label.empty()) return std::nullopt;
    return found->second.label;
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

// ---- held signals ----

RemoteSignalDisposition ConsentGate::disposition(const std::string &sessionID) const {
  return remoteSignalDisposition(sessionID, coordinator_.machine_, coordinator_.peer_ != nullptr);
}

QCoro::Task<> ConsentGate::releaseHeldSignals() {
  auto &c = coordinator_;
  const auto alive = c.alive_.token();
  auto description = std::exchange(c.heldRemoteSDP_, std::nullopt);
  auto candidates = std::exchange(c.heldCandidates_, {});
  if (description) {
    co_await c.negotiation_->handleRemoteSDP(std::move(*description));
    if (!alive) co_return;
  }
  for (auto &candidate : candidates) {
    switch (disposition(candidate.sessionId)) {
      case RemoteSignalDisposition::drop:
        break;
      case RemoteSignalDisposition::hold:
        if (c.heldCandidates_.size() < heldCandidateLimit) c.heldCandidates_.push_back(std::move(candidate));
        break;
      case RemoteSignalDisposition::apply: {
        const auto refused =
            co_await c.peer_->addCandidate(candidate.candidate, candidate.sdpMid, candidate.sdpMLineIndex);
        if (!alive) co_return;
        if (refused) FHLog::error([&] { return "dropped a remote candidate: " + refused->text(); });
        break;
      }
    }
  }
}

void ConsentGate::clearConsentState() {
  auto &c = coordinator_;
  c.heldRemoteSDP_.reset();
  c.heldCandidates_.clear();
  c.setConsentRequest(std::nullopt);
  consentControllerKey_.reset();
  stopAwaitingAcceptance();
}

}  // namespace farhand
