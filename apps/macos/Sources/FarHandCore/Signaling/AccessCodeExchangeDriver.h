// The access-code exchange of a session: the controller opens it after its grant, the host answers
// after "session_start", both sides step through the relayed "pake" messages under a 10 s step
// time-out, and a completed exchange hands the proved peer key on to the consent gate.
//
// A stage of SessionCoordinator, built with it and living as long as it; main thread only. The
// fields several stages read (pakeComplete, pakeRequired, pakeControllerPubkey,
// expectedPeerPublicKey) live in the coordinator; the running exchange and its time-out live here.
//
// The host counts every answered step 1 as a failed guess in the guess ledger and saves it before
// step 2 leaves; a completed exchange gives the guess back. Every failure of an open exchange ends
// the session with a bye ("auth_failed" when it counts as a wrong access code, else "failed"); a
// step, send result or time-out that belongs to an older exchange, or arrives after success or
// after the session ended, changes nothing. Access codes never reach a log line.
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "FarHandCore/Protocol/PakePayload.h"
#include "FarHandCore/Protocol/SessionGrantPayload.h"
#include "FarHandCore/Signaling/TaskCancellation.h"
#include "FarHandCore/Threading/LifetimeGuard.h"
#include "TolvaneCore/GuessLedger.h"
#include "TolvaneCore/PakeExchange.h"

namespace farhand {

class SessionCoordinator;

class AccessCodeExchangeDriver {
 public:
  static constexpr const char *wrongAccessCodeMessage = "Wrong access code.";
  static constexpr std::chrono::seconds stepTimeout{10};

  explicit AccessCodeExchangeDriver(SessionCoordinator &coordinator) : coordinator_(coordinator) {}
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
  // Cancels the time-out and forgets the exchange and the coordinator's exchange fields.
  void clearPake();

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

  // Sends one step and reports it; the failure's description when it could not be sent.
  std::optional<std::string> send(const TolvaneCore::PakeMessage &message, const std::string &sessionID);
  bool isCurrent(const Exchange &exchange, const std::string &sessionID) const;
  // Host: checks the proved controller key and the lock-out, charges one guess and saves both
  // counters. Throws at the first failure.
  void recordHostReply(const TolvaneCore::PakeExchange &exchange);
  QCoro::Task<> pakeSucceeded(Exchange exchange, std::string sessionID);
  // Failures are ignored: the session goes on.
  void recordPakeSuccess(const std::string &peerPubkey);
  QCoro::Task<> pakeFailed(std::string reason, bool authentication, std::string sessionID);
  void startPakeTimeout(const std::string &sessionID);
  void cancelPakeTimeout();
  static QCoro::Task<> runPakeTimeout(SessionCoordinator *coordinator, LifetimeGuard::Token alive,
                                      std::shared_ptr<TaskCancellation> cancellation, std::string sessionID);
  void reportWrongAccessCode();
  // Throws PakeRefusal with the remaining lock-out when the ledger does not admit an attempt.
  void requireAdmitted(const TolvaneCore::GuessLedger &ledger) const;
  static bool isAuthenticationFailure(const std::exception &error);

  SessionCoordinator &coordinator_;
  // Compared by identity: a step or time-out of an older exchange finds another object here.
  Exchange pakeExchange_;
  std::shared_ptr<TaskCancellation> pakeTimeout_;
};

}  // namespace farhand
