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
  const std::vector<InjectedEvent> &events() const { return events_; }
  void clear() { events_.clear(); }

 private:
  std::vector<InjectedEvent> events_;
};

}  // namespace farhand
