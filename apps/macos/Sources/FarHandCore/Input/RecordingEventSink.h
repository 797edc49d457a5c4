// An event sink that only records what it is given. For tests and development.
#pragma once

#include "FarHandCore/Input/InputEventSink.h"

namespace farhand {

class RecordingEventSink final : public InputEventSink {
 public:
  using InputEventSink::post;

  void post(const std::vector<InjectedEvent> &batch) override {
    events_.insert(events_.end(), batch.begin(), batch.end());
  }
  // Each reset of the posting state, as the number of events posted before it.
  void resetPostingState() override { postingStateResets_.push_back(events_.size()); }

  const std::vector<InjectedEvent> &events() const { return events_; }
  const std::vector<std::size_t> &postingStateResets() const { return postingStateResets_; }
  void clear() {
    events_.clear();
    postingStateResets_.clear();
  }

 private:
  std::vector<InjectedEvent> events_;
  std::vector<std::size_t> postingStateResets_;
};

}  // namespace farhand
