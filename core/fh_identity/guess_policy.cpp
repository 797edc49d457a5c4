/*
 * Turns failed guesses into waits from two records: a run count with a growing lock-out for the
 * controller, and a sliding window of failure times for the host. The intended order is admit
 * before an exchange, reply_sent to charge both records, and confirmed to take the charge back.
 * Each rule builds a new ledger from the old one, so a caller that drops the result loses the
 * charge.
 */
#include "fh_identity/guess_policy.h"

#include <algorithm>
#include <limits>

#include "fh_identity/saturating.h"

namespace fh_identity::pake {
namespace {

// A run of failures continues while each comes within this time of the later of the previous
// failure and the end of the previous lock-out.
constexpr std::int64_t kRunGapMs = 900'000;
// Failures in a run before the first lock-out.
constexpr std::uint32_t kFreeFailures = 4;
constexpr std::int64_t kFirstLockOutMs = 60'000;
constexpr std::int64_t kLongestLockOutMs = 3'600'000;

// 60 s for the 5th failure of a run, doubling with each further one, at most an hour.
std::int64_t lock_out_ms(std::uint32_t failures) {
  // Needs failures of at least 5, which reply_sent ensures, since the unsigned subtraction would
  // wrap below that. The 10th failure gives 5 doublings and 1,920,000 ms; the 11th reaches
  // 3,840,000 and is cut to 3,600,000.
  const std::uint32_t doublings = failures - (kFreeFailures + 1);
  std::int64_t lock_out = kFirstLockOutMs;
  for (std::uint32_t i = 0; i < doublings && lock_out < kLongestLockOutMs; ++i)
    lock_out *= 2;
  return std::min(lock_out, kLongestLockOutMs);
}

// Host counter fields that follow from its failure list.
GuessCounter host_with_failures(const GuessCounter &host, std::vector<std::int64_t> times, std::int64_t last_failure_ms,
                                const HostGuessBudget &budget) {
  GuessCounter guesses;
  guesses.failures =
      static_cast<std::uint32_t>(std::min<std::size_t>(times.size(), std::numeric_limits<std::uint32_t>::max()));
  guesses.last_failure_ms = last_failure_ms;
  // Takes the first time as the oldest, so the list must be ascending, and reads it before the
  // list is moved away below.
  guesses.locked_until_ms = times.size() >= budget.limit ? saturating_add(times.front(), budget.window_ms) : 0;
  guesses.failure_times_ms = std::move(times);
  return GuessCounter::with_guesses(host, guesses);
}

}  // namespace

std::vector<std::int64_t> HostGuessBudget::recent(std::vector<std::int64_t> times, std::int64_t now_ms) const {
  const std::int64_t cut_off = saturating_sub(now_ms, window_ms);
  std::erase_if(times, [cut_off](std::int64_t time) { return time <= cut_off; });
  std::sort(times.begin(), times.end());
  if (times.size() > limit) times.erase(times.begin(), times.end() - static_cast<std::ptrdiff_t>(limit));
  return times;
}

std::optional<std::int64_t> HostGuessBudget::check(const GuessCounter &host, std::int64_t now_ms) const {
  auto counted = recent(host.failure_times_ms, now_ms);
  if (counted.size() < limit) return std::nullopt;
  // The host opens again when the oldest counted failure leaves the window: with 20 counted, the
  // oldest at 1,000 and now 2,000,000, the wait is 1,601,000 ms.
  return saturating_sub(saturating_add(counted.front(), window_ms), now_ms);
}

GuessCounter HostGuessBudget::record_failure(const GuessCounter &host, std::int64_t now_ms) const {
  auto times = host.failure_times_ms;
  times.push_back(now_ms);
  return host_with_failures(host, recent(std::move(times), now_ms), now_ms, *this);
}

GuessCounter HostGuessBudget::withdraw_latest(const GuessCounter &host) const {
  auto times = host.failure_times_ms;
  std::sort(times.begin(), times.end());
  if (!times.empty()) times.pop_back();
  return host_with_failures(host, std::move(times), host.last_failure_ms, *this);
}

GuessAdmission admit(const GuessLedger &ledger, std::int64_t now_ms) {
  std::optional<std::int64_t> wait;
  if (ledger.controller.locked_until_ms > now_ms) wait = saturating_sub(ledger.controller.locked_until_ms, now_ms);
  if (auto host_wait = kHostGuessBudget.check(ledger.host, now_ms))
    wait = std::max(wait.value_or(*host_wait), *host_wait);
  return GuessAdmission{wait};
}

GuessLedger reply_sent(const GuessLedger &ledger, std::int64_t now_ms) {
  const GuessCounter &old = ledger.controller;
  // Quiet time starts at the end of a lock-out, so the lock-out itself does not end a run. After a
  // 5th failure at 0, locked until 60,000, a failure at 960,000 is the 6th, but one at 960,001
  // starts a new run.
  const std::int64_t quiet_ms = saturating_sub(now_ms, std::max(old.last_failure_ms, old.locked_until_ms));
  std::uint32_t failures = 1;
  if (old.failures != 0 && quiet_ms <= kRunGapMs) {
    failures = old.failures == std::numeric_limits<std::uint32_t>::max() ? old.failures : old.failures + 1;
  }
  GuessCounter guesses;
  guesses.failures = failures;
  guesses.last_failure_ms = now_ms;
  guesses.locked_until_ms =
      failures > kFreeFailures ? saturating_add(now_ms, lock_out_ms(failures)) : old.locked_until_ms;
  return GuessLedger{GuessCounter::with_guesses(old, guesses), kHostGuessBudget.record_failure(ledger.host, now_ms)};
}

GuessLedger confirmed(const GuessLedger &ledger) {
  // The controller's run and lock-out are cleared whole, but the host gets back one failure only,
  // so those of other exchanges still count.
  return GuessLedger{GuessCounter::with_guesses(ledger.controller, GuessCounter{}),
                     kHostGuessBudget.withdraw_latest(ledger.host)};
}

}  // namespace fh_identity::pake
