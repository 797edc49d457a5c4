// Runs an action only once no session is open: ends an open session, waits up to a grace period
// for it to close (checking every poll interval), forces it closed when it has not, then runs the
// action. The application uses it before replacing the access code and before unlinking the
// account (poll 0.05 s, grace 3 s).
//
// Main thread. The clock is the coordinator's clock seam (the system clock unless a test gives
// its own); it must outlive run().
#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <string>

#include "FarHandCore/Protocol/OptionalError.h"
#include "FarHandCore/Signaling/CoordinatorClock.h"

namespace farhand {

struct AfterSessionEnds {
  // The action's failure sentence, or nothing when it succeeded.
  using Action = std::function<QCoro::Task<OptionalError<std::string>>()>;

  std::function<bool()> sessionIsOpen;
  std::function<void()> endSession;
  std::function<void()> forceStop;
  Action then;
  double pollInterval = 0.05;  // seconds; not finite or below 0 counts as 0, capped at one day
  double gracePeriod = 3.0;    // seconds
  CoordinatorClock *clock = nullptr;

  // Answers what `then` answers. A pause cut short ends the wait only by the deadline.
  QCoro::Task<OptionalError<std::string>> run();
};

}  // namespace farhand
