// Between a completed access-code exchange and a live session. On a host: whether the user is
// asked at all (the consent budget of the guess ledger), the published consent request, the
// user's answer, every prompt and allow recorded in the guess counters, and the controller's
// descriptions and candidates held until the session may proceed. On a controller: the 2 s watch
// after which it shows that the host's user is being asked, unless the host has answered by then.
//
// A stage of SessionCoordinator, built with it and living as long as it.
// Main thread only, checked at every entry. The
// expiry of a prompt and the 1.5 s before an allow counts are the state machine's; the gate adds
// no timer of its own on a host. It owns the prompt's controller key, the acceptance watch and the
// held signals (filled by the negotiation bridge), and reaches the rest of the session through
// Coordinator below (the published consentRequest and awaitingPeerAcceptance stay the
// coordinator's).
#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FarHandCore/Protocol/ICEPayload.h"
#include "FarHandCore/Protocol/SDPPayload.h"
#include "FarHandCore/Signaling/ConsentRequest.h"
#include "FarHandCore/Signaling/CoordinatorEvent.h"
#include "FarHandCore/Signaling/RemoteSignalDisposition.h"
#include "FarHandCore/Signaling/TaskCancellation.h"
#include "FarHandCore/Threading/LifetimeGuard.h"
#include "FarHandCore/Threading/MainThreadCheck.h"
#include "TolvaneCore/ConsentDecision.h"
#include "TolvaneCore/ConsentOutcome.h"
#include "TolvaneCore/CoreTime.h"
#include "TolvaneCore/GuessLedger.h"
#include "TolvaneCore/SessionPhase.h"
#include "TolvaneCore/SessionRole.h"
#include "TolvaneCore/SessionStateMachine.h"

class IdentityStore;

namespace farhand {

class CoordinatorClock;
class PeerSession;

class ConsentGate {
 public:
  static constexpr std::chrono::seconds acceptanceDelay{2};
  static constexpr std::size_t heldCandidateLimit = 64;

  // What the gate reads of its session and may ask of it. SessionCoordinator implements it; every
  // call comes on the main thread.
  class Coordinator {
   public:
    virtual ~Coordinator() = default;

    virtual TolvaneCore::SessionRole role() const = 0;
    // The session's id, its peer's Device ID, whether consent is required and the open prompt's id.
    virtual const TolvaneCore::SessionStateMachine &machine() const = 0;
    virtual const TolvaneCore::SessionPhase &phase() const = 0;
    virtual TolvaneCore::CoreDate now() const = 0;
    virtual CoordinatorClock &clock() = 0;
    // The secret store: the trusted controllers and the guess counters.
    virtual IdentityStore &identity() = 0;
    // The key the access-code exchange proved, once it has.
    virtual const std::optional<std::string> &expectedPeerPublicKey() const = 0;
    virtual const std::optional<ConsentRequest> &consentRequest() const = 0;
    virtual bool awaitingPeerAcceptance() const = 0;
    // A verified session description of the peer has arrived in the current session.
    virtual bool remoteDescriptionArrived() const = 0;
    // The session's peer connection, if one exists.
    virtual PeerSession *peer() const = 0;
    // The controller's and the host-wide guess counters for that controller key. Throws when they
    // cannot be read.
    virtual TolvaneCore::GuessLedger guessLedger(const std::string &controllerKey) const = 0;

    virtual void report(CoordinatorEvent event) = 0;
    virtual void setConsentRequest(std::optional<ConsentRequest> value) = 0;
    virtual void setAwaitingPeerAcceptance(bool value) = 0;
    // Feed the state machine and perform the actions it returns.
    virtual QCoro::Task<> feedConsentAnswer(bool allow, std::string promptID) = 0;
    virtual QCoro::Task<> feedPeerAdmitted() = 0;
    virtual QCoro::Task<> feedUserEnded(std::string reason) = 0;
    // A held description, handled as one arriving now.
    virtual QCoro::Task<> handleRemoteSDP(SDPPayload payload) = 0;
  };

  // Whether a controller whose acceptance delay has passed says it waits for the host's user: only
  // while its session is still connecting and no description of the host's has arrived. A host
  // answers only once it has admitted the controller (at once when it asks no one), so from its
  // description on the controller is connecting, no longer waiting to be accepted.
  [[nodiscard]] static bool awaitsAcceptance(TolvaneCore::SessionPhase::Kind phase, bool hostDescriptionArrived);

  explicit ConsentGate(Coordinator &coordinator) : coordinator_(coordinator) { MainThreadCheck::require(); }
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
  // Ends the watch and clears awaitingPeerAcceptance (no event). Called when the controller leaves
  // the connecting phase and when the host's verified description arrives.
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
  // Keeps an "sdp" or "ice" of the session until the session may proceed (replacing the held
  // description; candidates beyond heldCandidateLimit are dropped).
  void holdDescription(SDPPayload payload);
  void holdCandidate(ICEPayload payload);
  const std::optional<SDPPayload> &heldDescription() const { return heldRemoteSDP_; }
  const std::vector<ICEPayload> &heldCandidates() const { return heldCandidates_; }

  // The non-empty label stored for that (canonical) controller key among the trusted controllers.
  std::optional<std::string> trustedLabel(const std::string &key) const;

 private:
  friend class SessionCoordinatorProbe;  // tests

  using ConsentStep =
      std::function<TolvaneCore::ConsentDecision(const TolvaneCore::GuessLedger &, TolvaneCore::CoreDate)>;
  // Applies the policy step to the prompt's controller ledger and saves both counters; a failure
  // is logged and changes nothing more.
  void updateConsentLedger(const ConsentStep &step);
  QCoro::Task<> runAcceptanceWatch(std::shared_ptr<TaskCancellation> cancellation);

  // False from the first line of the destructor on; tasks check it after every wait.
  LifetimeGuard alive_;
  Coordinator &coordinator_;
  std::optional<std::string> consentControllerKey_;
  std::shared_ptr<TaskCancellation> acceptanceWatch_;
  std::optional<SDPPayload> heldRemoteSDP_;
  std::vector<ICEPayload> heldCandidates_;
};

}  // namespace farhand
