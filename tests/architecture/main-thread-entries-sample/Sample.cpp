#include "Sample.h"

namespace farhand {

Sample::~Sample() {
  // A comment before the check is allowed.
  MainThreadCheck::require();
  stop();
}

Sample *Sample::make(Coordinator &coordinator) { return new Sample(coordinator); }

void Sample::start() {
  MainThreadCheck::require();
  tick();
}

void Sample::stop() {
  tick();
  MainThreadCheck::require();
}

int Sample::count() const { return static_cast<int>(name_.size()); }

void Sample::tick() { coordinator_.report(1); }

}  // namespace farhand
