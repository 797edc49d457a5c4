// A power backend that records every call in order and answers when the test says so, for tests
// of the rules built on PowerBackend.
//
// Each call adds one line to the journal:
//   "create PreventUserIdleDisplaySleep \"Tamberlowen\" -> 1"
//   "release 1"
//   "declare \"Tamberlowen\" after 0 -> 3"
// Identifiers count up from 1, shared by assertions and declarations. Completions wait until
// settle(); a released assertion's completion is dropped. Every call succeeds unless the test
// scripts a refusal. The journal is shared so that a test can read it after the backend is gone.
// Single-threaded.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FarHandCore/Power/PowerBackend.h"

namespace farhand::platform {

class RecordingPowerBackend final : public PowerBackend {
 public:
  using Journal = std::vector<std::string>;

  RecordingPowerBackend() : journal_(std::make_shared<Journal>()) {}
  // Journals "destroyed", followed by " holding" and the identifiers still held, if any.
  ~RecordingPowerBackend() override;

  PowerAssertionID createAssertion(PowerAssertionType type, std::string_view name, Completion done) override;
  void releaseAssertion(PowerAssertionID id) override;
  PowerAssertionID declareUserActivity(std::string_view name, PowerAssertionID previous, Completion done) override;

  // Runs every waiting completion, oldest first, including those that calls made by the
  // completions themselves add.
  void settle();

  // Creations of `type` fail with `failure` from now on, until allowed again.
  void refuse(PowerAssertionType type, PowerFailure failure) { refusals_.insert_or_assign(type, std::move(failure)); }
  void allow(PowerAssertionType type) { refusals_.erase(type); }
  // Declarations fail with `failure` from now on.
  void refuseUserActivity(PowerFailure failure) { activityRefusal_ = std::move(failure); }

  const std::shared_ptr<Journal> &journal() const { return journal_; }
  // The identifiers of assertions created successfully and not yet released.
  const std::set<PowerAssertionID> &held() const { return held_; }

 private:
  struct Waiting {
    PowerAssertionID id;
    bool isAssertion;
    PowerResult result;
    Completion done;
  };

  std::shared_ptr<Journal> journal_;
  std::deque<Waiting> waiting_;
  std::set<PowerAssertionID> held_;
  std::map<PowerAssertionType, PowerFailure> refusals_;
  std::optional<PowerFailure> activityRefusal_;
  PowerAssertionID nextID_ = 1;
};

}  // namespace farhand::platform
