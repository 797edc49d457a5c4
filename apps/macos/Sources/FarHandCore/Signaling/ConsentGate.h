// Between a completed access-code exchange and a live session. On a host: whether the user is
// asked at all, the published consent request, the user's answer, and the controller's
// descriptions and candidates held until the session may proceed. On a controller: the 2 s watch
// after which it shows that the host's user is being asked.
//
// A stage of SessionCoordinator, built with it and living as long as it; main thread only. The
// published consentRequest and awaitingPeerAcceptance and the held signals (filled by the
// negotiation bridge) live in the coordinator; the prompt's controller key and the acceptance
// watch live here.
#pragma once

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <string>

#include "FarHandCore/Signaling/RemoteSignalDisposition.h"
#include "FarHandCore/Signaling/TaskCancellation.h"
#include "TolvaneCore/ConsentOutcome.h"
#include "TolvaneCore/CoreTime.h"

namespace farhand {

class SessionCoordinator;

class ConsentGate {
 public:
  explicit ConsentGate(SessionCoordinator &coordinator) : coordinator_(coordinator) {}
  ConsentGate(const ConsentGate &) = delete;
  ConsentGate &operator=(const ConsentGate &) = delete;
  ~ConsentGate();

  // The host user's answer to the prompt of that id.
  QCoro::Task<> answerConsent(bool allow, std::string promptID);
  // Once per successful exchange, with the peer's proved key.
  QCoro::Task<> admitPeer(std::string pubkey);
  // Controller: starts the 2 s acceptance watch.
  void watchForAcceptance();
  // Ends the watch and clears awaitingPeerAcceptance (no event).
  void stopAwaitingAcceptance();
  // The action promptForConsent.
  QCoro::Task<> presentConsent(TolvaneCore::CoreDate expiresAt, std::string promptID, bool replacesPrevious);
  // The action dismissConsentPrompt.
  void dismissConsent(TolvaneCore::ConsentOutcome outcome);
  // Host: just before the peer connection starts.
  void peerStarting();
  // What to do with an "sdp" or "ice" of that session now.
  RemoteSignalDisposition disposition(const std::string &sessionID) const;
  // Right after the peer connection started: applies what was held.
  QCoro::Task<> releaseHeldSignals();
  // Forgets the held signals, the request and its key, and stops the acceptance watch. No event.
  void clearConsentState();

 private:
  SessionCoordinator &coordinator_;
  std::optional<std::string> consentControllerKey_;
  std::shared_ptr<TaskCancellation> acceptanceWatch_;
};

}  // namespace farhand
