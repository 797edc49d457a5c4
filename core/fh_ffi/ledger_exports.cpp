// The guess-ledger, consent-prompt and ledger-pruning exports.
//
// Each reads its JSON argument, applies one pure rule at the given time and answers the decision
// with the ledger (or book) the caller is to store. The ledger in a reply is always the one the
// decision judged.
#include <cstdint>
#include <string>

#include "fh_ffi/respond.h"
#include "fh_identity/consent.h"
#include "fh_identity/guess_ledger_json.h"
#include "fh_identity/guess_policy.h"
#include "fh_identity/ledger_prune.h"
#include "tolvane_core.h"

namespace {

namespace pake = fh_identity::pake;
namespace consent = fh_identity::consent;
using fh_ffi::CoreError;
using fh_ffi::Json;
using fh_ffi::Outcome;

// Each text goes to respond with the export's body and is the answer when that body throws. Bad
// input takes another path: the body returns a CoreError carrying its own message.
constexpr const char *kGuessFault = "the pake exchange panicked";
constexpr const char *kConsentFault = "the consent policy panicked";
constexpr const char *kPruneFault = "ledger pruning panicked";

// The ledger argument: absent or white space is the all-zero ledger.
std::variant<pake::GuessLedger, CoreError> ledger_from_json(const char *ledger_json, std::size_t ledger_json_len) {
  // The result holds either a refusal or an optional string, so the refusal has to be ruled out
  // first: std::get on the wrong alternative throws, which would turn a refusal into a fault.
  auto text = fh_ffi::text::optional_text(ledger_json, ledger_json_len, "ledger_json");
  if (const auto *refusal = fh_ffi::refusal_of(text)) return *refusal;
  const auto &present = std::get<std::optional<std::string>>(text);
  if (!present) return pake::GuessLedger{};
  auto ledger = pake::ledger_from_text(*present);
  // A string in the result is the parser's complaint. The prefix tells the caller which argument
  // was bad, and the empty kind keeps it from being reported as an authentication refusal.
  if (auto *fault = std::get_if<std::string>(&ledger)) return CoreError{"ledger: " + *fault, {}};
  return std::get<pake::GuessLedger>(std::move(ledger));
}

Json decision_json(const pake::GuessAdmission &admission, const pake::GuessLedger &ledger) {
  return Json{{"allowed", admission.allowed()},
              {"ledger", pake::ledger_to_json(ledger)},
              {"retryAfterMs", admission.retry_after_ms()}};
}

// Same shape as decision_json, except that the verdict goes under "prompt" instead of "allowed".
Json consent_json(const consent::ConsentAdmission &admission, const pake::GuessLedger &ledger) {
  return Json{{"ledger", pake::ledger_to_json(ledger)},
              {"prompt", admission.should_prompt()},
              {"retryAfterMs", admission.retry_after_ms()}};
}

// Reads the ledger, applies `change`, judges the result with `judge` and answers it.
template <typename Change, typename Judge, typename Render>
char *answer_ledger(const char *fault_text, const char *ledger_json, std::size_t ledger_json_len, std::int64_t now_ms,
                    Change change, Judge judge, Render render) {
  return fh_ffi::respond(fault_text, [&]() -> Outcome {
    auto read = ledger_from_json(ledger_json, ledger_json_len);
    if (auto *refusal = std::get_if<CoreError>(&read)) return *refusal;
    // The change comes before the judgement, and both use the same now_ms, so the verdict already
    // takes the recorded event into account. Judging first would answer with a decision that
    // doesn't match the ledger beside it.
    const pake::GuessLedger ledger = change(std::get<pake::GuessLedger>(read), now_ms);
    return render(judge(ledger, now_ms), ledger);
  });
}

// Stands in as the change for exports that only ask. The unused time parameter is needed because
// answer_ledger calls every change with a ledger and a time.
pake::GuessLedger unchanged(const pake::GuessLedger &ledger, std::int64_t) { return ledger; }

}  // namespace

// Asking records nothing: the reply carries the ledger as it was read.
extern "C" char *tolvane_pake_guess_admit(const char *ledger_json, size_t ledger_json_len, int64_t now_ms) {
  return answer_ledger(kGuessFault, ledger_json, ledger_json_len, now_ms, unchanged, pake::admit, decision_json);
}

// The verdict is taken after the reply is recorded, so it speaks of the next guess and not of the
// one just answered.
extern "C" char *tolvane_pake_guess_reply_sent(const char *ledger_json, size_t ledger_json_len, int64_t now_ms) {
  return answer_ledger(kGuessFault, ledger_json, ledger_json_len, now_ms, pake::reply_sent, pake::admit, decision_json);
}

extern "C" char *tolvane_pake_guess_confirmed(const char *ledger_json, size_t ledger_json_len, int64_t now_ms) {
  // pake::confirmed takes no time, so the lambda drops it to fit the shape answer_ledger expects;
  // now_ms still reaches pake::admit.
  return answer_ledger(
      kGuessFault, ledger_json, ledger_json_len, now_ms,
      [](const pake::GuessLedger &ledger, std::int64_t) { return pake::confirmed(ledger); }, pake::admit,
      decision_json);
}

// The consent exports parse the same GuessLedger format as the guess exports, so parsing can't
// tell the two uses apart; the caller has to pass the right ledger.
extern "C" char *tolvane_consent_admit(const char *ledger_json, size_t ledger_json_len, int64_t now_ms) {
  return answer_ledger(kConsentFault, ledger_json, ledger_json_len, now_ms, unchanged, consent::admit, consent_json);
}

extern "C" char *tolvane_consent_prompted(const char *ledger_json, size_t ledger_json_len, int64_t now_ms) {
  return answer_ledger(kConsentFault, ledger_json, ledger_json_len, now_ms, consent::prompted, consent::admit,
                       consent_json);
}

extern "C" char *tolvane_consent_allowed(const char *ledger_json, size_t ledger_json_len, int64_t now_ms) {
  return answer_ledger(kConsentFault, ledger_json, ledger_json_len, now_ms, consent::allowed, consent::admit,
                       consent_json);
}

// Works on a whole book of counters and gives no verdict, so it bypasses answer_ledger and repeats
// its read and refusal steps.
extern "C" char *tolvane_ledger_prune(const char *counters_json, size_t counters_json_len, int64_t now_ms) {
  return fh_ffi::respond(kPruneFault, [&]() -> Outcome {
    auto text = fh_ffi::text::optional_text(counters_json, counters_json_len, "counters_json");
    if (const auto *refusal = fh_ffi::refusal_of(text)) return *refusal;
    const auto &present = std::get<std::optional<std::string>>(text);
    pake::CounterBook book;  // an absent argument is the empty book; an empty text is no JSON
    if (present) {
      auto read = pake::book_from_text(*present);
      // Returning here leaves "counters" out of the reply, so unreadable input is never answered
      // with an empty book that a caller might store over its own.
      if (auto *fault = std::get_if<std::string>(&read)) return CoreError{"counters: " + *fault, {}};
      book = std::get<pake::CounterBook>(std::move(read));
    }
    return Json{{"counters", pake::book_to_json(fh_identity::ledger::prune(book, now_ms))}};
  });
}
