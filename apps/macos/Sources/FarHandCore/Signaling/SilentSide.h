// Which side kept the other computer's answer away when a controller's attempt runs out of time
// before the session is live: this computer's link to the service, the service, or the other
// computer. The access-code exchange's step time-out and the session's start time-out both ask it
// before they say why the attempt failed.
//
// Main thread only. find() reads the link and asks the service; it touches the signalling and the
// clock it is given only before its one wait, so its caller checks its own lifetime afterwards.
#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

#include "FarHandCore/Protocol/OptionalError.h"
#include "FarHandCore/Signaling/ConnectFailure.h"
#include "FarHandCore/Signaling/SignalingFailure.h"
#include "FarHandCore/Signaling/TaskCancellation.h"

namespace farhand {

class CoordinatorClock;
class CoordinatorSignaling;

class SilentSide {
 public:
  SilentSide() = delete;

  enum class Side { thisComputersLink, service, otherComputer };

  // How long the service has to answer a probe before it counts as silent (a service that is
  // there answers in milliseconds).
  static constexpr std::chrono::seconds serviceAnswerBound{3};
  // The codes of the two failures that do not name the other computer (local, never on the wire);
  // ConnectFailureSentences shows each as its sentence.
  static constexpr const char *linkLostCode = "link_lost_during_attempt";
  static constexpr const char *serviceSilentCode = "service_silent_during_attempt";

  // `linkLost`: the signalling link closed since the attempt's grant (the answer may have been lost
  // with it), or it is not up now; then the service is not asked. Otherwise the service is probed:
  // an answer within serviceAnswerBound leaves the other computer as the silent side, no answer
  // names the service, and a link that fails meanwhile names this computer's link. Unlike the rule
  // that the service's heartbeat replies are never awaited, the probe's is
  // (CoordinatorSignaling::probeService). A probe that answers at once is not waited for on a
  // later turn of the event loop. When `cancellation` (may be null) is cancelled first, the wait
  // ends then and the answer is otherComputer; the caller, which checks it, drops the answer.
  static QCoro::Task<Side> find(CoordinatorSignaling &signaling, CoordinatorClock &clock, bool linkLost,
                                std::shared_ptr<TaskCancellation> cancellation);

  // The failure a controller reports: this computer's lost link or the silent service, or else
  // `otherComputer`, the failure that names the other computer.
  static ConnectFailure failure(Side side, ConnectFailure otherComputer);

 private:
  // What a probe came back with; shared by the probe's task and find().
  struct Answer {
    bool came = false;
    std::optional<SignalingFailure> failure;
  };
  // Awaits the probe, records it in `answer` and cancels `answered`. Touches nothing else.
  static QCoro::Task<> awaitAnswer(QCoro::Task<OptionalError<SignalingFailure>> probe, std::shared_ptr<Answer> answer,
                                   std::shared_ptr<TaskCancellation> answered);
};

}  // namespace farhand
