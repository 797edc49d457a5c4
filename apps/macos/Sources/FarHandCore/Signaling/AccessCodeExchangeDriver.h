// The access-code exchange of a session: the controller opens it after its grant, the host answers
// after "session_start", both sides step through the relayed "pake" messages under a step
// time-out, and a completed exchange hands the proved peer key on to the consent gate.
//
// A stage of SessionCoordinator, built with it and living as long as it; main thread only. The
// fields several stages read (pakeComplete, pakeRequired, pakeControllerPubkey,
// expectedPeerPublicKey) live in the coordinator; the running exchange and its time-out live here.
#pragma once

#include <qcoro/qcorotask.h>

#include <memory>
#include <string>

#include "FarHandCore/Protocol/PakePayload.h"
#include "FarHandCore/Protocol/SessionGrantPayload.h"
#include "FarHandCore/Signaling/TaskCancellation.h"
#include "TolvaneCore/PakeExchange.h"

namespace farhand {

class SessionCoordinator;

class AccessCodeExchangeDriver {
 public:
  explicit AccessCodeExchangeDriver(SessionCoordinator &coordinator) : coordinator_(coordinator) {}
  AccessCodeExchangeDriver(const AccessCodeExchangeDriver &) = delete;
  AccessCodeExchangeDriver &operator=(const AccessCodeExchangeDriver &) = delete;
  ~AccessCodeExchangeDriver();

  // The controller's opening step after an accepted "connect_ok" grant.
  QCoro::Task<> startControllerPake(SessionGrantPayload grant, std::string accessCode);
  // The host's side after an accepted "session_start".
  QCoro::Task<> startHostPake(SessionGrantPayload grant);
  // Every "pake" push.
  QCoro::Task<> handlePake(PakePayload payload);
  // A bye of the current session arrived from the peer.
  void peerEndedExchange(const std::string &byeReason);
  // Cancels the time-out and forgets the exchange and the coordinator's exchange fields.
  void clearPake();

  const TolvaneCore::PakeExchange *pakeExchange() const { return pakeExchange_.get(); }

 private:
  friend class SessionCoordinatorProbe;  // tests

  SessionCoordinator &coordinator_;
  std::unique_ptr<TolvaneCore::PakeExchange> pakeExchange_;
  std::shared_ptr<TaskCancellation> pakeTimeout_;
};

}  // namespace farhand
