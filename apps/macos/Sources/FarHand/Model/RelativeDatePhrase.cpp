/*
 * Phrases the gap between two instants as a whole count of the largest unit that fits, with "ago"
 * or "in" for direction.
 */
#include "FarHand/Model/RelativeDatePhrase.h"

#include <array>
#include <cstdint>
#include <utility>

namespace farhand {

QString RelativeDatePhrase::full(std::chrono::system_clock::time_point date,
                                 std::chrono::system_clock::time_point now) {
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  // The cast truncates toward zero, so a date under a second ahead also reads "0 seconds ago".
  const std::int64_t difference = duration_cast<seconds>(now - date).count();
  const bool past = difference >= 0;
  const std::int64_t magnitude = past ? difference : -difference;

  // Must stay longest first, because the loop takes the first unit that fits. Months are 30 days
  // and years 365, so 360 days gives "12 months".
  static constexpr std::array<std::pair<std::int64_t, const char *>, 7> units{{
      {365 * 86'400, "year"},
      {30 * 86'400, "month"},
      {7 * 86'400, "week"},
      {86'400, "day"},
      {3'600, "hour"},
      {60, "minute"},
      {1, "second"},
  }};
  std::int64_t count = 0;
  const char *unit = "second";
  for (const auto &[length, name] : units) {
    if (magnitude >= length) {
      // Division drops the remainder: 5,400 seconds is 1 hour, not 2.
      count = magnitude / length;
      unit = name;
      break;
    }
  }
  const QString amount =
      QString::number(count) + QLatin1Char(' ') + QLatin1String(unit) + (count == 1 ? QString() : QStringLiteral("s"));
  if (count == 0 || past) return amount + QStringLiteral(" ago");
  return QStringLiteral("in ") + amount;
}

}  // namespace farhand
