// The check that code promised to run on the main thread does.
//
// A class whose header contract carries the phrase MainThreadEntries looks for (MARKER in
// tests/architecture/check-main-thread-entries.py) calls require() first in every public entry. A call on any other thread, while an application object exists, stops
// the process with the caller's function, file and line (a thread bug is found where it happens,
// not as a rare corruption later). Whether a build checks is the CMake option
// TAMBERLOWEN_THREAD_CHECKS: on in development builds (TAMBERLOWEN_DEVELOPMENT, which the tests
// and scripts/test.sh use; the option follows it on every configure, cmake/ThreadChecks.cmake),
// off otherwise, and scripts/make-release.sh refuses a build that has it on. Only MainThreadCheck.cpp sees the option, so changing it recompiles one file.
// Off, require() is one load and a branch; on, it adds a thread-local read. Any thread.
#pragma once

#include <source_location>

class MainThreadCheck {
 public:
  // Whether this build checks.
  static const bool enabled;

  static void require(std::source_location where = std::source_location::current()) {
    if (enabled) requireChecked(where);
  }

 private:
  static void requireChecked(const std::source_location &where);
};
