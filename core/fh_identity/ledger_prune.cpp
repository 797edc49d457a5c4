/*
 * Rebuilds the book in three passes: filter and merge by canonical key, rank by latest activity,
 * then fill a new book up to the entry limit. The input book is left as it is. The host counter
 * travels apart from the controllers throughout, so it is neither put to the key rule nor ranked.
 */
#include "fh_identity/ledger_prune.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "fh_identity/ledger_key.h"
#include "fh_identity/saturating.h"

namespace fh_identity::ledger {
namespace {

std::vector<std::int64_t> sorted_union(const std::vector<std::int64_t> &a, const std::vector<std::int64_t> &b) {
  std::vector<std::int64_t> all;
  all.reserve(a.size() + b.size());
  all.insert(all.end(), a.begin(), a.end());
  all.insert(all.end(), b.begin(), b.end());
  std::sort(all.begin(), all.end());
  // unique drops only neighbouring repeats, so the sort must come first: {1, 3} and {3, 2} give
  // {1, 2, 3}.
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return all;
}

}  // namespace

pake::GuessCounter merge(const pake::GuessCounter &a, const pake::GuessCounter &b) {
  pake::GuessCounter merged;
  merged.failures = std::max(a.failures, b.failures);
  merged.last_failure_ms = std::max(a.last_failure_ms, b.last_failure_ms);
  merged.locked_until_ms = std::max(a.locked_until_ms, b.locked_until_ms);
  merged.failure_times_ms = sorted_union(a.failure_times_ms, b.failure_times_ms);
  merged.decline_times_ms = sorted_union(a.decline_times_ms, b.decline_times_ms);
  merged.prompt_times_ms = sorted_union(a.prompt_times_ms, b.prompt_times_ms);
  return merged;
}

pake::CounterBook prune_with(const pake::CounterBook &book, std::int64_t now_ms, const ControllerKeyRule &key_rule) {
  const std::int64_t cut_off = saturating_sub(now_ms, kIdleLimitMs);
  std::optional<pake::GuessCounter> host;
  pake::CounterBook controllers;
  for (const auto &[key, counter] : book) {  // ascending key order
    // The idle test runs on each entry before merging, so an idle spelling of a key adds nothing
    // to an active one.
    if (counter.last_activity_ms() <= cut_off) continue;
    if (key == kHostKey) {
      host = counter;
      continue;
    }
    auto canonical = key_rule(key);
    if (!canonical) continue;
    auto [slot, inserted] = controllers.try_emplace(std::move(*canonical), counter);
    // try_emplace leaves an occupied slot unchanged, so a second spelling must be merged in here
    // or its failures would be lost.
    if (!inserted) slot->second = merge(slot->second, counter);
  }

  // Most recently active first; equal activity in ascending key order, so the choice is determined.
  std::vector<std::pair<std::int64_t, pake::CounterBook::node_type>> ranked;
  ranked.reserve(controllers.size());
  while (!controllers.empty()) {
    auto node = controllers.extract(controllers.begin());
    // Must be read before the node is moved from in the next statement.
    const std::int64_t activity = node.mapped().last_activity_ms();
    ranked.emplace_back(activity, std::move(node));
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.first > b.first; });

  // A live host counter takes one of the 256 places, leaving 255 for controllers, so busier
  // controllers cannot crowd it out.
  const std::size_t keep = host ? kEntryLimit - 1 : kEntryLimit;
  pake::CounterBook result;
  for (std::size_t i = 0; i < ranked.size() && i < keep; ++i)
    result.insert(std::move(ranked[i].second));
  if (host) result.emplace(kHostKey, std::move(*host));
  return result;
}

pake::CounterBook prune(const pake::CounterBook &book, std::int64_t now_ms) {
  return prune_with(book, now_ms, [](std::string_view key) -> std::optional<std::string> {
    auto canonical = controller_key(key);
    if (auto *text = std::get_if<std::string>(&canonical)) return std::move(*text);
    return std::nullopt;
  });
}

}  // namespace fh_identity::ledger
