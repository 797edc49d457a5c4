// Times and intervals as the shared core takes them: signed 64-bit milliseconds (instants since
// 1970). The application's side holds points in time and intervals as floating-point seconds.
// Pure; any thread.
#pragma once

#include <chrono>
#include <cstdint>

namespace TolvaneCore {

// An interval in seconds.
using CoreSeconds = std::chrono::duration<double>;
// A point in time, in seconds since 1970 (the system clock's epoch).
using CoreDate = std::chrono::sys_time<CoreSeconds>;

// seconds × 1,000 rounded to the nearest whole number, halves away from zero. Values beyond the
// signed 64-bit range are held at its ends; NaN gives 0 (callers pass finite clock values).
std::int64_t coreMilliseconds(CoreSeconds seconds);
std::int64_t coreMilliseconds(CoreDate date);

// milliseconds since 1970 ÷ 1,000.
CoreDate coreDate(std::int64_t millisecondsSince1970);

}  // namespace TolvaneCore
