/*
 * Writes guess counters as JSON and reads them back, answering with a fault sentence when the text
 * does not fit. counter_to_json and counter_from_json handle a single counter; the ledger and book
 * functions wrap them. Reading parses the text, checks the outer type and repeated names, then
 * reads counter by counter. The first fault ends it, so a caller gets no half-read result.
 */
#include "fh_identity/guess_ledger_json.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <set>

#include "fh_proto/json_document.h"

namespace fh_identity::pake {
namespace {

using fh_proto::json_document::Document;

constexpr const char *kFailures = "failures";
constexpr const char *kLastFailure = "lastFailureMs";
constexpr const char *kLockedUntil = "lockedUntilMs";
constexpr const char *kFailureTimes = "failureTimesMs";
constexpr const char *kDeclineTimes = "declineTimesMs";
constexpr const char *kPromptTimes = "promptTimesMs";
// The names checked for repetition. A new member has to be added here as well as in
// counter_to_json and counter_from_json; unknown members, even repeated ones, are ignored.
constexpr const char *kCounterKeys[] = {kFailures,     kLastFailure,  kLockedUntil,
                                        kFailureTimes, kDeclineTimes, kPromptTimes};

// The unsigned test must come first, because is_number_integer is also true for unsigned values.
// That way 9223372036854775808 is refused instead of wrapping to a negative number. A number such
// as 1.0 is stored as floating point and refused too.
std::optional<std::int64_t> as_int64(const Json &value) {
  if (value.is_number_unsigned()) {
    auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::uint32_t> as_uint32(const Json &value) {
  if (!value.is_number_unsigned()) return std::nullopt;  // negative whole numbers read as signed
  auto number = value.get<std::uint64_t>();
  if (number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(number);
}

// Reads one counter object; `where` names it in a refusal ("controller", "host" or a book key) and
// `repeated` lists its member names that were given twice.
std::variant<GuessCounter, std::string> counter_from_json(const Json &object, const std::string &where,
                                                          const std::set<std::string> &repeated) {
  if (!object.is_object()) return where + ": expected a counter object, found " + object.type_name();
  // Repeats are refused before any value is read, because the parsed object holds one value per
  // name and no longer shows that there were two.
  for (const char *key : kCounterKeys) {
    if (repeated.contains(key)) return where + "." + key + ": member given twice";
  }
  // Members missing from the object keep their defaults, zero or an empty list, so a counter
  // written without its empty lists reads back equal.
  GuessCounter counter;
  if (auto found = object.find(kFailures); found != object.end()) {
    auto number = as_uint32(*found);
    if (!number) return where + "." + kFailures + ": expected a whole number from 0 to 4294967295";
    counter.failures = *number;
  }
  // Each key is paired with a pointer to the field it fills, so both times share one check; the
  // list members below work the same way.
  for (auto [key, field] :
       {std::pair{kLastFailure, &counter.last_failure_ms}, {kLockedUntil, &counter.locked_until_ms}}) {
    auto found = object.find(key);
    if (found == object.end()) continue;
    auto number = as_int64(*found);
    if (!number) return where + "." + key + ": expected a signed 64-bit whole number";
    *field = *number;
  }
  for (auto [key, list] : {std::pair{kFailureTimes, &counter.failure_times_ms},
                           {kDeclineTimes, &counter.decline_times_ms},
                           {kPromptTimes, &counter.prompt_times_ms}}) {
    auto found = object.find(key);
    if (found == object.end()) continue;
    if (!found->is_array()) return where + "." + key + ": expected an array of signed 64-bit whole numbers";
    list->reserve(found->size());
    for (const Json &element : *found) {
      auto number = as_int64(element);
      // One bad element refuses the whole counter. Good elements keep the order of the text;
      // nothing is sorted or checked for range here.
      if (!number) return where + "." + key + ": expected an array of signed 64-bit whole numbers";
      list->push_back(*number);
    }
  }
  return counter;
}

bool only_white_space(std::string_view text) { return text.find_first_not_of(" \t\n\r") == std::string_view::npos; }

}  // namespace

Json counter_to_json(const GuessCounter &counter) {
  Json object = Json::object();
  object[kFailures] = counter.failures;
  object[kLastFailure] = counter.last_failure_ms;
  object[kLockedUntil] = counter.locked_until_ms;
  // Empty lists are left out, while the three numbers above are written even when zero.
  if (!counter.failure_times_ms.empty()) object[kFailureTimes] = counter.failure_times_ms;
  if (!counter.decline_times_ms.empty()) object[kDeclineTimes] = counter.decline_times_ms;
  if (!counter.prompt_times_ms.empty()) object[kPromptTimes] = counter.prompt_times_ms;
  return object;
}

Json ledger_to_json(const GuessLedger &ledger) {
  return Json{{"controller", counter_to_json(ledger.controller)}, {"host", counter_to_json(ledger.host)}};
}

Json book_to_json(const CounterBook &book) {
  // Starts as an object so that an empty book is written as {} and not as null.
  Json object = Json::object();
  for (const auto &[key, counter] : book)
    object[key] = counter_to_json(counter);
  return object;
}

std::variant<GuessLedger, std::string> ledger_from_text(std::string_view text) {
  // Empty or blank text stands for a ledger with no history. book_from_text has no such case and
  // hands blank text to the parser.
  if (only_white_space(text)) return GuessLedger{};
  auto parsed = fh_proto::json_document::parse(text);
  if (auto *fault = std::get_if<std::string>(&parsed)) return std::move(*fault);
  const Document &document = std::get<Document>(parsed);
  if (!document.value.is_object()) {
    return std::string("expected a ledger object, found ") + document.value.type_name();
  }
  GuessLedger ledger;
  // The controller is read before the host, so its fault is the one reported when both are bad.
  // Either may be missing, which leaves a default counter, and other top-level names are ignored.
  for (auto [key, counter] : {std::pair{"controller", &ledger.controller}, {"host", &ledger.host}}) {
    if (document.repeated_at_top.contains(key)) return std::string(key) + ": member given twice";
    auto found = document.value.find(key);
    if (found == document.value.end()) continue;
    // Looks up the names given twice inside this member. For "host" with two "failures" the answer
    // is "host.failures: member given twice".
    auto repeated = document.repeated_in_member.find(key);
    auto read = counter_from_json(
        *found, key, repeated == document.repeated_in_member.end() ? std::set<std::string>{} : repeated->second);
    if (auto *fault = std::get_if<std::string>(&read)) return std::move(*fault);
    *counter = std::move(std::get<GuessCounter>(read));
  }
  return ledger;
}

std::variant<CounterBook, std::string> book_from_text(std::string_view text) {
  auto parsed = fh_proto::json_document::parse(text);
  if (auto *fault = std::get_if<std::string>(&parsed)) return std::move(*fault);
  const Document &document = std::get<Document>(parsed);
  if (!document.value.is_object()) {
    return std::string("expected an object of counters, found ") + document.value.type_name();
  }
  // Every top-level name is a counter key here, so any repeat is refused, unlike in a ledger,
  // where just the two known names matter. dump() quotes and escapes the key for the sentence.
  if (!document.repeated_at_top.empty()) {
    return Json(*document.repeated_at_top.begin()).dump() + ": key given twice";
  }
  CounterBook book;
  for (const auto &[key, value] : document.value.items()) {
    auto repeated = document.repeated_in_member.find(key);
    // The key is passed in its quoted JSON form, so a fault in counter abc starts with "abc" in
    // quotes, followed by the member name.
    auto read =
        counter_from_json(value, Json(key).dump(),
                          repeated == document.repeated_in_member.end() ? std::set<std::string>{} : repeated->second);
    if (auto *fault = std::get_if<std::string>(&read)) return std::move(*fault);
    // Keys are unique at this point, so emplace does not meet an existing entry and drop a
    // counter.
    book.emplace(key, std::move(std::get<GuessCounter>(read)));
  }
  return book;
}

}  // namespace fh_identity::pake
