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

#include <version>
#if __has_include(<source_location>)
#include <source_location>
#endif

class MainThreadCheck {
 public:
  // Whether this build checks.
  static const bool enabled;

#ifdef __cpp_lib_source_location
  static void require(std::source_location where = std::source_location::current()) {
    if (enabled) requireChecked(where.function_name(), where.file_name(), static_cast<unsigned>(where.line()));
  }
#else
  // Where the standard library offers no std::source_location to this compiler (clang 14 with
  // libstdc++ 12, which the fuzzing builds use), the compiler's built-ins name the caller, without
  // its class.
  static void require(const char *function = __builtin_FUNCTION(), const char *file = __builtin_FILE(),
                      unsigned line = __builtin_LINE()) {
    if (enabled) requireChecked(function, file, line);
  }
#endif

 private:
  static void requireChecked(const char *function, const char *file, unsigned line);
};
