/*
 * Turns JSON values and dates into their stored text and back. Encoding walks the value
 * recursively and appends to one string, leaving scalars and string escaping to nlohmann while
 * laying out containers itself. Decoding reports malformed text as none instead of throwing. Dates
 * use a fixed-width form, which lets the reader check each character by position.
 */
#include "FarHandCore/Config/StoredJSON.h"

#include <cstdio>

namespace {

void appendString(std::string &out, const std::string &text) {
  // nlohmann escapes quotes, backslashes and control characters and refuses invalid UTF-8;
  // none of its escapes contains "/", so every "/" left is a literal one.
  const std::string quoted = nlohmann::json(text).dump();
  for (const char c : quoted) {
    if (c == '/') out += '\\';
    out += c;
  }
}

void appendIndent(std::string &out, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

// The caller has already placed the cursor, so a value writes no indentation before itself.
// Members go at depth + 1 and the closing bracket at depth: in pretty {"a":[1]}, the 1 is indented
// four spaces and its ] two.
void append(std::string &out, const nlohmann::json &value, bool pretty, int depth) {
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      // Without this case, pretty layout would put a line break inside an empty object.
      if (value.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const auto &[key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        if (pretty) appendIndent(out, depth + 1);
        appendString(out, key);
        out += pretty ? ": " : ":";
        append(out, member, pretty, depth + 1);
      }
      if (pretty) appendIndent(out, depth);
      out += '}';
      return;
    }
    case nlohmann::json::value_t::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto &element : value) {
        if (!first) out += ',';
        first = false;
        if (pretty) appendIndent(out, depth + 1);
        append(out, element, pretty, depth + 1);
      }
      if (pretty) appendIndent(out, depth);
      out += ']';
      return;
    }
    case nlohmann::json::value_t::string:
      appendString(out, value.get_ref<const std::string &>());
      return;
    // Numbers, booleans and null contain no "/" and no nesting, so the library's own text serves
    // both layouts.
    default:
      out += value.dump();
      return;
  }
}

// Does no bounds check: the caller must ensure that at + length lies within the text. Signs and
// spaces are refused, since only the digits 0 to 9 pass.
bool readNumber(std::string_view text, std::size_t at, std::size_t length, int &number) {
  number = 0;
  for (std::size_t i = at; i < at + length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    number = number * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

std::string StoredJSON::encode(const nlohmann::json &value, Layout layout) {
  std::string out;
  append(out, value, layout == Layout::pretty, 0);
  return out;
}

std::optional<nlohmann::json> StoredJSON::decode(std::string_view text) {
  // The null argument means no parser callback, and false turns exceptions off, so a syntax error
  // comes back as a discarded value.
  nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::string StoredJSON::encodeSeconds(std::chrono::sys_seconds date) {
  using namespace std::chrono;
  // Rounding down keeps the time of day non-negative before 1970: one second before the epoch
  // gives 1969-12-31 and 23:59:59.
  const sys_days day = floor<days>(date);
  const year_month_day calendar(day);
  const hh_mm_ss<seconds> time(date - day);
  char text[32];
  // Years 0000 to 9999 fill exactly the 20 characters that decodeDate reads.
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(calendar.year()),
                static_cast<unsigned>(calendar.month()), static_cast<unsigned>(calendar.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

std::optional<std::chrono::sys_seconds> StoredJSON::decodeDate(std::string_view text) {
  using namespace std::chrono;
  // YYYY-MM-DDTHH:MM:SS then Z or an offset.
  if (text.size() != 20 && text.size() != 25) return std::nullopt;
  int yearValue, monthValue, dayValue, hour, minute, second;
  // The length check above makes these fixed positions valid.
  if (!readNumber(text, 0, 4, yearValue) || text[4] != '-' || !readNumber(text, 5, 2, monthValue) || text[7] != '-' ||
      !readNumber(text, 8, 2, dayValue) || text[10] != 'T' || !readNumber(text, 11, 2, hour) || text[13] != ':' ||
      !readNumber(text, 14, 2, minute) || text[16] != ':' || !readNumber(text, 17, 2, second)) {
    return std::nullopt;
  }
  const year_month_day calendar{year(yearValue), month(static_cast<unsigned>(monthValue)),
                                day(static_cast<unsigned>(dayValue))};
  // ok() refuses days the month lacks, such as February 30; a leap second written as 60 is refused
  // too.
  if (!calendar.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  seconds offset{0};
  if (text.size() == 20) {
    if (text[19] != 'Z') return std::nullopt;
  } else {
    int offsetHours, offsetMinutes;
    if ((text[19] != '+' && text[19] != '-') || !readNumber(text, 20, 2, offsetHours) || text[22] != ':' ||
        !readNumber(text, 23, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59) {
      return std::nullopt;
    }
    offset = hours(offsetHours) + minutes(offsetMinutes);
    if (text[19] == '-') offset = -offset;
  }
  // The written time is local to its offset, so the offset is subtracted to reach UTC:
  // 08:15:00+02:00 becomes 06:15:00Z, and 08:15:00-02:00 becomes 10:15:00Z.
  return sys_days(calendar) + hours(hour) + minutes(minute) + seconds(second) - offset;
}
