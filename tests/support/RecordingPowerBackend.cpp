/*
 * Journals creations, releases and declarations as they happen, and queues each answer with its
 * result already fixed, so a refusal scripted before settle() leaves the answers to earlier calls
 * unchanged.
 */
#include "RecordingPowerBackend.h"

#include <algorithm>

namespace farhand::platform {

namespace {

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

RecordingPowerBackend::~RecordingPowerBackend() {
  std::string line = "destroyed";
  if (!held_.empty()) line += " holding";
  for (PowerAssertionID id : held_)
    line += " " + std::to_string(id);
  // Completions still waiting are dropped without being run.
  journal_->push_back(line);
}

PowerAssertionID RecordingPowerBackend::createAssertion(PowerAssertionType type, std::string_view name,
                                                        Completion done) {
  const PowerAssertionID id = nextID_++;
  journal_->push_back("create " + std::string(rawValue(type)) + " " + quoted(name) + " -> " + std::to_string(id));
  const auto refusal = refusals_.find(type);
  PowerResult result = refusal == refusals_.end() ? PowerResult::success() : PowerResult::failed(refusal->second);
  // A refused creation still uses up its identifier but is not held: with the first creation
  // refused and the second allowed, held() is {2}.
  if (result.succeeded()) held_.insert(id);
  waiting_.push_back({id, true, std::move(result), std::move(done)});
  return id;
}

void RecordingPowerBackend::releaseAssertion(PowerAssertionID id) {
  journal_->push_back("release " + std::to_string(id));
  held_.erase(id);
  // Releasing a declaration's identifier leaves its completion waiting, because isAssertion is
  // false there.
  std::erase_if(waiting_, [id](const Waiting &waiting) { return waiting.isAssertion && waiting.id == id; });
}

PowerAssertionID RecordingPowerBackend::declareUserActivity(std::string_view name, PowerAssertionID previous,
                                                            Completion done) {
  const PowerAssertionID id = nextID_++;
  journal_->push_back("declare " + quoted(name) + " after " + std::to_string(previous) + " -> " + std::to_string(id));
  PowerResult result = activityRefusal_ ? PowerResult::failed(*activityRefusal_) : PowerResult::success();
  waiting_.push_back({id, false, std::move(result), std::move(done)});
  return id;
}

void RecordingPowerBackend::settle() {
  while (!waiting_.empty()) {
    // The entry leaves the queue before its completion runs, since that completion may append to
    // waiting_ or, by releasing an assertion, erase from it.
    Waiting next = std::move(waiting_.front());
    waiting_.pop_front();
    next.done(next.result);
  }
}

}  // namespace farhand::platform
