// The last turns of the event loop, for a program whose loop has ended.
//
// Objects torn down after exec() returned still post work: a clock's cancelled sleeps post the
// resumption that lets their coroutines end, owners hand objects to deleteLater(), a relay's
// completions arrive. Without another turn of the loop that work is dropped with the application
// object, and the coroutine frames and objects it would have freed stay allocated. A program calls
// afterTeardown() on the main thread once everything it made after the application object is
// gone, before the application object itself goes.
#pragma once

namespace farhand {

class EventLoopDrain {
 public:
  // Runs the posted events and deferred deletions, and those they post in turn, for a bounded
  // number of rounds. It never waits: timers and descriptors are not served.
  static void afterTeardown();

  static constexpr int rounds = 16;
};

}  // namespace farhand
