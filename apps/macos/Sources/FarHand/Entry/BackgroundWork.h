// Runs work that may wait for the user outside the application (the desktop's keyring prompt) on
// a thread of its own, so the main thread keeps painting and answering meanwhile.
//
// run() is called on the main thread of a running QCoreApplication. `work` runs on a new thread;
// when it has returned, `done` runs on the main thread from the event loop. When the application
// ends first, `done` never runs and the thread is left to end with the process (work blocked in a
// prompt cannot be stopped from outside); nothing waits for it.
#pragma once

#include <functional>

namespace farhand {

class BackgroundWork {
 public:
  static void run(std::function<void()> work, std::function<void()> done);
};

}  // namespace farhand
