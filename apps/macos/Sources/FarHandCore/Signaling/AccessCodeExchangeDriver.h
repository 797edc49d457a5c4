// The access-code exchange of a session: the controller opens it after its grant, the host answers
// after "session_start", both sides step through the relayed "pake" messages under a 10 s step
// time-out, and a completed exchange hands the proved peer key on to the consent gate.
//
// A stage of SessionCoordinator, built with it and living as long as it.
// Main thread only, checked at every entry. It owns
// the running exchange, its time-out and whether the session needs and has completed one; it
// reaches the rest of the session through Coordinator below (the expected peer key and the state
// machine stay the coordinator's).
//
// The host counts every answered step 1 as a failed guess in the guess ledger and saves it before
// step 2 leaves; a completed exchange gives the guess back. Every failure of an open exchange ends
// the session with a bye ("auth_failed" when it counts as a wrong access code, else "failed"); a
// step, send result or time-out that belongs to an older exchange, or arrives after success or
// after the session ended, changes nothing. Access codes never reach a log line.
//
// A controller whose exchange fails for a reason other than the code reports why, as connectFailed
// and lastError, before its bye, naming the side it happened on: its own step that could not be
// sent (its signalling link: notConnectedToServer), its own side that could not be built or could
// not use the host's message, or, at the time-out, whichever side kept the host's step away
// (SilentSide): this computer's link to the service, lost since the session was granted; the
// service, which does not answer a probe in time; or, with the service answering, the other
// computer. A host that ends the exchange with "failed" is reported by the coordinator, which
// reads the bye.
#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "FarHandCore/Protocol/PakePayload.h"
#include "FarHandCore/Protocol/SessionGrantPayload.h"
#include "FarHandCore/Signaling/ConnectFailure.h"
#include "FarHandCore/Signaling/CoordinatorEvent.h"
#include "FarHandCore/Signaling/TaskCancellation.h"
#include "FarHandCore/Threading/LifetimeGuard.h"
#include "FarHandCore/Threading/MainThreadCheck.h"
#include "TolvaneCore/CoreTime.h"
#include "TolvaneCore/GuessLedger.h"
#include "TolvaneCore/PakeExchange.h"
#include "TolvaneCore/SessionRole.h"
#include "TolvaneCore/SessionStateMachine.h"

class IdentityStore;

namespace farhand {

class CoordinatorClock;
class CoordinatorSignaling;

class AccessCodeExchangeDriver {
 public:
  // The controller's lastError for an exchange that failed as a wrong code; a host that is refusing
  // this controller's codes for a while ends the same way, so it does not say the code was wrong.
  static constexpr const char *wrongAccessCodeMessage = "The access code was not accepted.";
  static constexpr std::chrono::seconds stepTimeout{10};
  // The codes of a controller's failed exchange (local, never on the wire); each failure's text is
  // the sentence of the same name in ConnectFailureSentences, which shows it for the code.
  static constexpr const char *timedOutCode = "exchange_timeout";
  static constexpr const char *setupFailedCode = "exchange_setup_failed";
  static constexpr const char *stepFailedCode = "exchange_step_failed";
  static constexpr const char *failedOnPeerCode = "exchange_failed_on_peer";

  // What the exchange reads of its session and may ask of it. SessionCoordinator implements it;
  // every call comes on the main thread.
  class Coordinator {
   public:
    virtual ~Coordinator() = default;

    virtual TolvaneCore::SessionRole role() const = 0;
    // The session's id, its peer's Device ID and the remembered access code.
    virtual const TolvaneCore::SessionStateMachine &machine() const = 0;
    virtual TolvaneCore::CoreDate now() const = 0;
    virtual CoordinatorClock &clock() = 0;
    // This installation's keys, access code, secret store and host-key pins.
    virtual IdentityStore &identity() = 0;
    // Where the "pake" steps go.
    virtual CoordinatorSignaling &signaling() = 0;
    // On a controller, the host key the grant named (absent when none was pinned).
    virtual const std::optional<std::string> &expectedPeerPublicKey() const = 0;
    // The signalling link closed since the current session was granted.
    virtual bool signalingLostSinceGrant() const = 0;

    virtual void report(CoordinatorEvent event) = 0;
    virtual void setLastError(std::optional<std::string> value) = 0;
    // The exchange proved the peer's key: every description of the session is checked against it.
    virtual void adoptProvedPeerKey(std::string key) = 0;
    // The state machine forgets the remembered access code (it was wrong).
    virtual void forgetRememberedAccessCode() = 0;
    // Hands the proved key on to the consent gate.
    virtual QCoro::Task<> admitPeer(std::string pubkey) = 0;
    // Ends the session as a peer-authentication failure.
    virtual QCoro::Task<> refusePeer(std::string reason) = 0;
    // Ends the session with that bye reason, as the user's end does.
    virtual QCoro::Task<> feedUserEnded(std::string reason) = 0;
  };

  explicit AccessCodeExchangeDriver(Coordinator &coordinator) : coordinator_(coordinator) {
    MainThreadCheck::require();
  }
  AccessCodeExchangeDriver(const AccessCodeExchangeDriver &) = delete;
  AccessCodeExchangeDriver &operator=(const AccessCodeExchangeDriver &) = delete;
  ~AccessCodeExchangeDriver();

  // The controller's opening step after an accepted "connect_ok" grant. Does nothing unless this
  // is a controller whose current session is the grant's and an exchange is expected.
  QCoro::Task<> startControllerPake(SessionGrantPayload grant, std::string accessCode);
  // The host's side after an accepted "session_start": checks the controller key and the lock-out
  // and waits for step 1.
  QCoro::Task<> startHostPake(SessionGrantPayload grant);
  // Every "pake" push; one for another session, or for no open exchange, is dropped silently.
  QCoro::Task<> handlePake(PakePayload payload);
  // A bye of the current session arrived from the peer: an open exchange fails without a bye in
  // return (the caller closes the session).
  void peerEndedExchange(const std::string &byeReason);
  // Cancels the time-out and forgets the exchange; no exchange is expected afterwards.
  void clearPake();
  // A session was just granted and needs an exchange; on a host, `controllerPubkey` is the key
  // "session_start" named.
  void expectExchange(std::optional<std::string> controllerPubkey);
  // The current session's exchange completed (the peer key is proved).
  bool isComplete() const { return pakeComplete_; }
  // The completed exchange of the current session, else null.
  const TolvaneCore::PakeExchange *completedExchange() const { return pakeComplete_ ? pakeExchange_.get() : nullptr; }

  // The controller's and the host-wide counters for that controller key, read from the secret
  // store (missing ones fresh). Throws for a key that is no device key and for a failed read.
  TolvaneCore::GuessLedger guessLedger(const std::string &controllerKey) const;

  const TolvaneCore::PakeExchange *pakeExchange() const { return pakeExchange_.get(); }

 private:
  friend class SessionCoordinatorProbe;  // tests

  // A refusal of this side; always counts as a wrong access code.
  class PakeRefusal : public std::exception {
   public:
    explicit PakeRefusal(std::string reason) : reason_(std::move(reason)) {}
    const char *what() const noexcept override { return reason_.c_str(); }

   private:
    std::string reason_;
  };

  using Exchange = std::shared_ptr<TolvaneCore::PakeExchange>;

  // Why an open exchange failed. Only `wrongCode` counts as a wrong access code.
  // The three time-outs say which side kept the host's step away: `linkLost` this computer's
  // link, `serviceSilent` the service, `timedOut` the other computer.
  enum class Cause { wrongCode, setupFailed, stepFailed, notSent, timedOut, linkLost, serviceSilent };

  // Sends one step and reports it; the failure's description when it could not be sent.
  std::optional<std::string> send(const TolvaneCore::PakeMessage &message, const std::string &sessionID);
  bool isCurrent(const Exchange &exchange, const std::string &sessionID) const;
  // Host: checks the proved controller key and the lock-out, charges one guess and saves both
  // counters. Throws at the first failure.
  void recordHostReply(const TolvaneCore::PakeExchange &exchange);
  QCoro::Task<> pakeSucceeded(Exchange exchange, std::string sessionID);
  // Failures are ignored: the session goes on.
  void recordPakeSuccess(const std::string &peerPubkey);
  QCoro::Task<> pakeFailed(std::string reason, Cause cause, std::string sessionID);
  // Controller: the failure an exchange that failed for `cause` reports (a wrong code is said by
  // reportWrongAccessCode).
  static ConnectFailure failureOf(Cause cause);
  void startPakeTimeout(const std::string &sessionID);
  void cancelPakeTimeout();
  QCoro::Task<> runPakeTimeout(std::shared_ptr<TaskCancellation> cancellation, std::string sessionID);
  // Controller: the code was wrong. Says so, and forgets the host's remembered code unless the
  // host's key is pinned; a code the store cannot forget is logged (never the code) and withheld by
  // the store for the rest of this run, so it is not offered again.
  void reportWrongAccessCode();
  // Throws PakeRefusal with the remaining lock-out when the ledger does not admit an attempt.
  void requireAdmitted(const TolvaneCore::GuessLedger &ledger) const;
  static bool isAuthenticationFailure(const std::exception &error);
  // A step's error: a wrong code when it is an authentication failure, else `otherwise`.
  static Cause causeOf(const std::exception &error, Cause otherwise);

  // False from the first line of the destructor on; the time-out checks it after its wait.
  LifetimeGuard alive_;
  Coordinator &coordinator_;
  // Compared by identity: a step or time-out of an older exchange finds another object here.
  Exchange pakeExchange_;
  std::shared_ptr<TaskCancellation> pakeTimeout_;
  // Set by a grant; the exchange of the session is then required before anything else.
  bool pakeRequired_ = false;
  bool pakeComplete_ = false;
  // Host: the controller key "session_start" named.
  std::optional<std::string> pakeControllerPubkey_;
};

}  // namespace farhand
