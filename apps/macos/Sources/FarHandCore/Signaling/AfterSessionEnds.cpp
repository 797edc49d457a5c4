/*
 * Polls the session against a deadline on one clock and then reaches the action on every path,
 * whether nothing was open, the session closed in time or the wait ran out.
 */
#include "FarHandCore/Signaling/AfterSessionEnds.h"

#include <chrono>

#include "FarHandCore/Protocol/WireBounds.h"
#include "FarHandCore/Signaling/SystemCoordinatorClock.h"

namespace farhand {

QCoro::Task<OptionalError<std::string>> AfterSessionEnds::run() {
  // Copies: the caller's value may go away while this waits.
  auto isOpen = sessionIsOpen;
  auto end = endSession;
  auto force = forceStop;
  auto action = then;
  const auto pause = std::chrono::nanoseconds(static_cast<std::int64_t>(WireBounds::nanoseconds(pollInterval)));
  // Lives in the coroutine frame, so the reference below stays valid across each wait.
  SystemCoordinatorClock systemClock;
  CoordinatorClock &time = clock ? *clock : systemClock;

  if (isOpen && isOpen()) {
    if (end) end();
    const auto deadline = time.now() + TolvaneCore::CoreSeconds(gracePeriod);
    bool stillOpen = true;
    while (true) {
      // Read before the deadline, so a session that closed during the last pause is not forced.
      if (!isOpen()) {
        stillOpen = false;
        break;
      }
      if (!(time.now() < deadline)) break;
      co_await time.sleep(pause);
    }
    if (stillOpen && force) force();
  }
  if (!action) co_return std::nullopt;
  auto failure = co_await action();
  co_return failure;
}

}  // namespace farhand
