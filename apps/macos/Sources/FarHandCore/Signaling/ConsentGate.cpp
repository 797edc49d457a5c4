#include "FarHandCore/Signaling/ConsentGate.h"

#include "FarHandCore/Signaling/SessionCoordinator.h"

namespace farhand {

ConsentGate::~ConsentGate() {
  if (acceptanceWatch_) acceptanceWatch_->cancel();
}

QCoro::Task<> ConsentGate::answerConsent(bool allow, std::string promptID) {
  (void)allow;
  (void)promptID;
  co_return;
}

QCoro::Task<> ConsentGate::admitPeer(std::string pubkey) {
  (void)pubkey;
  co_return;
}

void ConsentGate::watchForAcceptance() {}

void ConsentGate::stopAwaitingAcceptance() {
  if (auto watch = std::exchange(acceptanceWatch_, nullptr)) watch->cancel();
  if (coordinator_.awaitingPeerAcceptance_) coordinator_.setAwaitingPeerAcceptance(false);
}

QCoro::Task<> ConsentGate::presentConsent(TolvaneCore::CoreDate expiresAt, std::string promptID,
                                          bool replacesPrevious) {
  (void)expiresAt;
  (void)promptID;
  (void)replacesPrevious;
  co_return;
}

void ConsentGate::dismissConsent(TolvaneCore::ConsentOutcome outcome) { (void)outcome; }

void ConsentGate::peerStarting() {}

RemoteSignalDisposition ConsentGate::disposition(const std::string &sessionID) const {
  return remoteSignalDisposition(sessionID, coordinator_.machine_, coordinator_.peer_ != nullptr);
}

QCoro::Task<> ConsentGate::releaseHeldSignals() { co_return; }

void ConsentGate::clearConsentState() {
  coordinator_.heldRemoteSDP_.reset();
  coordinator_.heldCandidates_.clear();
  coordinator_.setConsentRequest(std::nullopt);
  consentControllerKey_.reset();
  stopAwaitingAcceptance();
}

}  // namespace farhand
