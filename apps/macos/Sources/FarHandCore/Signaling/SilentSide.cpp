#include "FarHandCore/Signaling/SilentSide.h"

#include "FarHandCore/Signaling/ConnectFailureSentences.h"
#include "FarHandCore/Signaling/CoordinatorClock.h"
#include "FarHandCore/Signaling/CoordinatorSignaling.h"
#include "FarHandCore/Threading/MainThreadCheck.h"

namespace farhand {

QCoro::Task<SilentSide::Side> SilentSide::find(CoordinatorSignaling &signaling, CoordinatorClock &clock, bool linkLost,
                                               std::shared_ptr<TaskCancellation> cancellation) {
  MainThreadCheck::require();
  if (linkLost || !signaling.state().isAuthenticated()) co_return Side::thisComputersLink;
  auto answer = std::make_shared<Answer>();
  auto answered = TaskCancellation::make();
  if (cancellation) cancellation->addWakeUp([answered] { answered->cancel(); });
  awaitAnswer(signaling.probeService(serviceAnswerBound), answer, answered);
  if (!answer->came) co_await clock.sleep(serviceAnswerBound, answered);
  if (cancellation && cancellation->isCancelled()) co_return Side::otherComputer;
  if (!answer->came) co_return Side::service;
  if (!answer->failure) co_return Side::otherComputer;
  const auto *own = answer->failure->signalingError();
  // Its own request time-out is the service's silence too; every other failure is the link's.
  co_return own && own->kind() == SignalingError::Kind::timedOut ? Side::service : Side::thisComputersLink;
}

QCoro::Task<> SilentSide::awaitAnswer(QCoro::Task<OptionalError<SignalingFailure>> probe,
                                      std::shared_ptr<Answer> answer, std::shared_ptr<TaskCancellation> answered) {
  const auto failure = co_await std::move(probe);
  answer->came = true;
  if (failure) answer->failure = *failure;
  answered->cancel();
}

ConnectFailure SilentSide::failure(Side side, ConnectFailure otherComputer) {
  switch (side) {
    case Side::thisComputersLink:
      // This computer's own connection went down after the grant: what the other computer sent, or
      // what this one sent it, may have been lost with it. Said as this computer's side, in a
      // sentence that says the connection was lost rather than not yet made.
      return ConnectFailure::other(linkLostCode, ConnectFailureSentences::linkLostSentence);
    case Side::service:
      // The link stayed up but the service answered nothing: neither computer can be blamed.
      return ConnectFailure::other(serviceSilentCode, ConnectFailureSentences::serviceNoAnswerSentence);
    case Side::otherComputer:
      break;
  }
  return otherComputer;
}

}  // namespace farhand
