// The relative date phrase of the screens, in full units: "2 hours ago", "in 3 minutes",
// "1 day ago". Pure; any thread.
//
// The largest unit with a non-zero whole count is used (years of 365 days, months of 30 days,
// weeks, days, hours, minutes, seconds), counted towards zero. Less than one second either way
// reads "0 seconds ago": the phrase never claims a future that has not been measured.
#pragma once

#include <QString>
#include <chrono>

namespace farhand {

class RelativeDatePhrase {
 public:
  RelativeDatePhrase() = delete;

  static QString full(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now);
};

}  // namespace farhand
