// The JSON form of counters, ledgers and the book of counters, as the core reads and writes it.
//
// Reading is strict about the values it names and lenient about everything else: each number must
// be a JSON whole number in its range and each list an array of them, every named key is optional
// (0 or an empty list when missing), keys it does not name are ignored, and a named key given twice
// is refused. Writing is compact with keys in ascending byte order; the three numbers are always
// written and a list only when it is not empty.
//
// Pure; any thread. A refusal is the description that follows the caller's "ledger: " or
// "counters: ".
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "fh_identity/guess_counter.h"

namespace fh_identity::pake {

using Json = nlohmann::json;

Json counter_to_json(const GuessCounter &counter);
Json ledger_to_json(const GuessLedger &ledger);
Json book_to_json(const CounterBook &book);

// A ledger object {"controller": counter, "host": counter}. Text that is empty or holds only JSON
// white space (space, tab, line feed, carriage return) is the all-zero ledger, as is "{}".
std::variant<GuessLedger, std::string> ledger_from_text(std::string_view text);

// A book object {key: counter, ...}. Unlike a ledger, an empty text is no JSON and is refused.
std::variant<CounterBook, std::string> book_from_text(std::string_view text);

}  // namespace fh_identity::pake
