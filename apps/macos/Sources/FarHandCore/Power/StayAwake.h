// Keeps this computer from idling into sleep while it matters: a host the service can reach does
// not fall asleep, and while any session is open the display stays on too. When a host's session
// begins it also tells the system of local user activity, so that a blanked display comes back.
//
// The application owns the one instance for the life of the process and calls update() from the
// main thread with its role, whether its signalling connection is authenticated and its
// coordinator's phase: at start-up, after every event the coordinator reports, and when the
// settings change. update() may repeat the same values any number of times; only a change of
// state touches the system. No timers and no tasks of its own.
//
// The power backend answers asynchronously: an assertion counts as held, and is logged as such,
// once the system has granted it. A refusal is logged ("power: could not hold …") and the
// assertion is not asked for again until the next change of state. Nothing is ever raised to the
// caller. All log lines begin "power: ".
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

#include "FarHandCore/Power/PowerBackend.h"
#include "FarHandCore/Power/StayAwakeAssertion.h"
#include "FarHandCore/Power/StayAwakeState.h"
#include "FarHandCore/Settings/AppRole.h"
#include "TolvaneCore/SessionPhase.h"

namespace farhand {

class StayAwake {
 public:
  // The name of every assertion and of every user-activity declaration.
  static constexpr std::string_view reason = "Tamberlowen";

  // State idle, nothing held; makes no call to the backend.
  explicit StayAwake(std::unique_ptr<platform::PowerBackend> backend);
  // Gives back every assertion held or still asked for, without log lines.
  ~StayAwake();

  StayAwake(const StayAwake &) = delete;
  StayAwake &operator=(const StayAwake &) = delete;

  // The state last applied.
  StayAwakeState state() const { return state_; }
  // The assertions the system has granted and that are not released.
  std::set<StayAwakeAssertion> heldAssertions() const;
  // Whether the system has granted the idle-sleep lock and it is held now: only then may the
  // application say that this computer will not fall asleep on its own.
  bool keepsSystemAwake() const { return held_.contains(StayAwakeAssertion::idleSystemSleep); }
  // Called on the main thread each time keepsSystemAwake() changes (a grant arrives, or a held
  // lock is released); never from the destructor.
  void setKeepsSystemAwakeChanged(std::function<void()> changed) { keepsSystemAwakeChanged_ = std::move(changed); }

  // Applies the state the three values give (see stayAwakeState). A change of state releases
  // everything first, then asks for the new state's assertions in the order of their raw values
  // (displaySleep before idleSystemSleep); entering a session as host then declares user
  // activity. The same state again changes nothing.
  void update(AppRole role, bool isOnline, const std::optional<TolvaneCore::SessionPhase> &phase);

  // Releases every held assertion (logging "power: released …" for each) and withdraws those
  // still asked for. The state stays as it is.
  void releaseAll();

  // Tells the system of local user activity under `reason`, handing back the identifier of the
  // previous declaration.
  void declareUserActivity();

 private:
  void assertionAnswered(StayAwakeAssertion assertion, const platform::PowerResult &result);
  void reportIfKeepsSystemAwakeChanged(bool before);

  std::unique_ptr<platform::PowerBackend> backend_;
  StayAwakeState state_ = StayAwakeState::idle;
  // Granted by the system, one identifier each.
  std::map<StayAwakeAssertion, platform::PowerAssertionID> held_;
  // Asked for in the current state, not yet answered.
  std::map<StayAwakeAssertion, platform::PowerAssertionID> requested_;
  platform::PowerAssertionID userActivityID_ = 0;
  std::function<void()> keepsSystemAwakeChanged_;
};

}  // namespace farhand
