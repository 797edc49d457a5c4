// Between a completed access-code exchange and a live session. On a host: whether the user is
// asked at all (the consent budget of the guess ledger), the published consent request, the
// user's answer, every prompt and allow recorded in the guess counters, and the controller's
// descriptions and candidates held until the session may proceed. On a controller: the 2 s watch
// after which it shows that the host's user is being asked.
//
// A stage of SessionCoordinator, built with it and living as long as it; main thread only. The
// expiry of a prompt and the 1.5 s before an allow counts are the state machine's; the gate adds
// no timer of its own on a host. The published consentRequest and awaitingPeerAcceptance and the
// held signals (filled by the negotiation bridge) live in the coordinator; the prompt's controller
// key and the acceptance watch live here.
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "FarHandCore/Signaling/RemoteSignalDisposition.h"
#include "FarHandCore/Signaling/TaskCancellation.h"
#include "FarHandCore/Threading/LifetimeGuard.h"
#include "TolvaneCore/ConsentDecision.h"
#include "TolvaneCore/ConsentOutcome.h"
#include "TolvaneCore/CoreTime.h"
#include "TolvaneCore/GuessLedger.h"

namespace farhand {

class SessionCoordinator;

class ConsentGate {
 public:
  static constexpr std::chrono::seconds acceptanceDelay{2};
  static constexpr std::size_t heldCandidateLimit = 64;

  explicit ConsentGate(SessionCoordinator &coordinator) : coordinator_(coordinator) {}
  ConsentGate(const ConsentGate &) = delete;
  ConsentGate &operator=(const ConsentGate &) = delete;
  ~ConsentGate();

  // The host user's answer to the prompt of that id; an answer to no open prompt, or to another
  // one, is ignored.
  QCoro::Task<> answerConsent(bool allow, std::string promptID);
  // Once per successful exchange, with the peer's proved key. A host that requires consent but
  // whose consent budget is spent (or cannot be read) declines without asking anybody.
  QCoro::Task<> admitPeer(std::string pubkey);
  // Controller: starts the 2 s acceptance watch, replacing a running one.
  void watchForAcceptance();
  // Ends the watch and clears awaitingPeerAcceptance (no event).
  void stopAwaitingAcceptance();
  // The action promptForConsent: publishes the request, or declines at once when the controller
  // cannot be shown (no session, key or fingerprint). A stale prompt id does nothing.
  QCoro::Task<> presentConsent(TolvaneCore::CoreDate expiresAt, std::string promptID, bool replacesPrevious);
  // The action dismissConsentPrompt: withdraws the request; held signals survive only an allow.
  void dismissConsent(TolvaneCore::ConsentOutcome outcome);
  // Host: just before the peer connection starts; records the controller as trusted.
  void peerStarting();
  // What to do with an "sdp" or "ice" of that session now.
  RemoteSignalDisposition disposition(const std::string &sessionID) const;
  // Right after the peer connection started: applies what was held, each signal judged anew.
  QCoro::Task<> releaseHeldSignals();
  // Forgets the held signals, the request and its key, and stops the acceptance watch. No event.
  void clearConsentState();

  // The non-empty label stored for that (canonical) controller key among the trusted controllers.
  std::optional<std::string> trustedLabel(const std::string &key) const;

 private:
  using ConsentStep =
      std::function<TolvaneCore::ConsentDecision(const TolvaneCore::GuessLedger &, TolvaneCore::CoreDate)>;
  // Applies the policy step to the prompt's controller ledger and saves both counters; a failure
  // is logged and changes nothing more.
  void updateConsentLedger(const ConsentStep &step);
  static QCoro::Task<> runAcceptanceWatch(SessionCoordinator *coordinator, LifetimeGuard::Token alive,
                                          std::shared_ptr<TaskCancellation> cancellation);

  SessionCoordinator &coordinator_;
  std::optional<std::string> consentControllerKey_;
  std::shared_ptr<TaskCancellation> acceptanceWatch_;
};

}  // namespace farhand
