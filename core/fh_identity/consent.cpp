/*
 * Decides from lists of past times whether a consent prompt may be shown, and computes the ledger
 * that follows. admit only reads; prompted records a shown prompt in both lists, and allowed takes
 * it back once the user agrees. All three filter times through recent, so entries outside the
 * window drop out as the ledger is updated.
 */
#include "fh_identity/consent.h"

#include <algorithm>

#include "fh_identity/saturating.h"

namespace fh_identity::consent {
namespace {

// The wait while `counted` (ascending) is full, until its oldest entry leaves the window.
std::optional<std::int64_t> wait_while_full(const std::vector<std::int64_t> &counted, std::size_t limit,
                                            std::int64_t now_ms) {
  if (counted.size() < limit) return std::nullopt;
  // With a limit of 2, entries at 0 and 100000 and now at 200000, the wait is 0 + 600000 - 200000
  // = 400000 ms.
  return saturating_sub(saturating_add(counted.front(), kWindowMs), now_ms);
}

}  // namespace

std::vector<std::int64_t> recent(std::vector<std::int64_t> times, std::int64_t now_ms, std::size_t limit) {
  const std::int64_t cut_off = saturating_sub(now_ms, kWindowMs);
  // An entry exactly one window old is dropped, which matches the wait reaching zero at that
  // moment.
  std::erase_if(times, [&](std::int64_t time) { return time <= cut_off || time > now_ms; });
  std::sort(times.begin(), times.end());
  // Needs the ascending order from the sort: the oldest entries are at the front and are the ones
  // cut.
  if (times.size() > limit) times.erase(times.begin(), times.end() - static_cast<std::ptrdiff_t>(limit));
  return times;
}

ConsentAdmission admit(const pake::GuessLedger &ledger, std::int64_t now_ms) {
  auto declines =
      wait_while_full(recent(ledger.controller.decline_times_ms, now_ms, kDeclineLimit), kDeclineLimit, now_ms);
  auto prompts = wait_while_full(recent(ledger.host.prompt_times_ms, now_ms, kPromptLimit), kPromptLimit, now_ms);
  if (!declines) return ConsentAdmission{prompts};
  if (!prompts) return ConsentAdmission{declines};
  // Both limits are full, so the longer wait decides.
  return ConsentAdmission{std::max(*declines, *prompts)};
}

pake::GuessLedger prompted(const pake::GuessLedger &ledger, std::int64_t now_ms) {
  pake::GuessLedger result = ledger;
  auto declines = ledger.controller.decline_times_ms;
  declines.push_back(now_ms);
  result.controller.decline_times_ms = recent(std::move(declines), now_ms, kDeclineLimit);
  auto prompts = ledger.host.prompt_times_ms;
  prompts.push_back(now_ms);
  result.host.prompt_times_ms = recent(std::move(prompts), now_ms, kPromptLimit);
  return result;
}

pake::GuessLedger allowed(const pake::GuessLedger &ledger, std::int64_t now_ms) {
  pake::GuessLedger result = ledger;
  result.controller.decline_times_ms.clear();
  auto prompts = recent(ledger.host.prompt_times_ms, now_ms, kPromptLimit);
  // Takes back just the newest counted prompt; earlier ones still count towards the host limit.
  // The list can be empty if the prompt has already left the window.
  if (!prompts.empty()) prompts.pop_back();
  result.host.prompt_times_ms = std::move(prompts);
  return result;
}

}  // namespace fh_identity::consent
