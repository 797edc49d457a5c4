/*
 * Reduces role, connection and session phase to one state and swaps the power assertions whenever
 * that state changes. An identifier enters requested_ when its assertion is asked for, moves to
 * held_ when the backend grants it and is dropped on a refusal. Listeners hear only whether
 * idleSystemSleep is in held_, so code that edits held_ on a live object compares the value before
 * and after.
 */
#include "FarHandCore/Power/StayAwake.h"

#include <algorithm>
#include <string>
#include <vector>

#include "FarHandCore/Config/FHLog.h"

namespace farhand {

StayAwake::StayAwake(std::unique_ptr<platform::PowerBackend> backend) : backend_(std::move(backend)) {}

// The body runs before the members are destroyed, so backend_ is still there to call. Releasing
// pending requests also keeps their completions, which capture this, from running later.
StayAwake::~StayAwake() {
  for (const auto &[assertion, id] : held_)
    backend_->releaseAssertion(id);
  for (const auto &[assertion, id] : requested_)
    backend_->releaseAssertion(id);
}

std::set<StayAwakeAssertion> StayAwake::heldAssertions() const {
  std::set<StayAwakeAssertion> keys;
  for (const auto &[assertion, id] : held_)
    keys.insert(assertion);
  return keys;
}

void StayAwake::update(AppRole role, bool isOnline, const std::optional<TolvaneCore::SessionPhase> &phase) {
  const StayAwakeState next = stayAwakeState(role, isOnline, phase);
  if (next == state_) return;
  // Must be read before state_ is overwritten, as the old state is lost after that.
  const bool enteringSession = next == StayAwakeState::session && state_ != StayAwakeState::session;
  state_ = next;
  // Going from reachableHost to session also gives up idleSystemSleep and asks for it again, so
  // keepsSystemAwake() is false until the new grant arrives.
  releaseAll();

  const std::set<StayAwakeAssertion> wanted = assertions(next);
  std::vector<StayAwakeAssertion> ordered(wanted.begin(), wanted.end());
  // The set iterates in enumerator order, idleSystemSleep first; sorting by text puts displaySleep
  // first.
  std::sort(ordered.begin(), ordered.end(),
            [](StayAwakeAssertion a, StayAwakeAssertion b) { return rawValue(a) < rawValue(b); });
  for (StayAwakeAssertion assertion : ordered) {
    // The backend never answers inside the call and never after a release, so the answer always
    // belongs to the identifier recorded here.
    requested_[assertion] = backend_->createAssertion(
        powerAssertionType(assertion), reason,
        [this, assertion](const platform::PowerResult &result) { assertionAnswered(assertion, result); });
  }

  // Connecting to Live stays within session and returns early above, so one session declares
  // activity here once.
  if (enteringSession && role == AppRole::host) declareUserActivity();
}

void StayAwake::assertionAnswered(StayAwakeAssertion assertion, const platform::PowerResult &result) {
  const auto request = requested_.find(assertion);
  if (request == requested_.end()) return;
  const platform::PowerAssertionID id = request->second;
  // Erased before the result is looked at, so a refused assertion ends up in neither map.
  requested_.erase(request);
  if (const auto &failure = result.failure()) {
    FHLog::error(
        [&] { return "power: could not hold " + std::string(rawValue(assertion)) + " (" + failure->reason + ")"; });
    return;
  }
  const bool before = keepsSystemAwake();
  held_[assertion] = id;
  FHLog::info(
      [&] { return "power: holding " + std::string(rawValue(assertion)) + " as \"" + std::string(reason) + "\""; });
  reportIfKeepsSystemAwakeChanged(before);
}

void StayAwake::reportIfKeepsSystemAwakeChanged(bool before) {
  if (keepsSystemAwake() != before && keepsSystemAwakeChanged_) keepsSystemAwakeChanged_();
}

void StayAwake::releaseAll() {
  // Taken before held_ is cleared; the callback runs last, when both maps are already empty.
  const bool before = keepsSystemAwake();
  for (const auto &[assertion, id] : held_) {
    backend_->releaseAssertion(id);
    FHLog::info([&] { return "power: released " + std::string(rawValue(assertion)); });
  }
  held_.clear();
  // Never granted, so never logged as held: withdrawn quietly.
  for (const auto &[assertion, id] : requested_)
    backend_->releaseAssertion(id);
  requested_.clear();
  reportIfKeepsSystemAwakeChanged(before);
}

void StayAwake::declareUserActivity() {
  // The new identifier is kept even if the declaration later fails. The completion captures
  // nothing, so it does not depend on this object.
  userActivityID_ = backend_->declareUserActivity(reason, userActivityID_, [](const platform::PowerResult &result) {
    if (const auto &failure = result.failure()) {
      FHLog::error([&] { return "power: could not declare user activity (" + failure->reason + ")"; });
    } else {
      FHLog::info([] { return "power: declared local user activity so the display comes back"; });
    }
  });
}

}  // namespace farhand
