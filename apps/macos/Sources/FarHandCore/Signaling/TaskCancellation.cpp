#include "FarHandCore/Signaling/TaskCancellation.h"

#include <utility>

namespace farhand {

// The map is emptied before anything in it runs, so a wake-up may add or remove entries without
// disturbing the loop.
void TaskCancellation::cancel() {
  if (cancelled_) return;
  cancelled_ = true;
  auto wakeUps = std::exchange(wakeUps_, {});
  for (auto &[id, wakeUp] : wakeUps)
    wakeUp();
}

std::uint64_t TaskCancellation::addWakeUp(std::function<void()> wakeUp) {
  const auto id = ++nextID_;
  if (cancelled_) {
    wakeUp();
    return id;
  }
  wakeUps_.emplace(id, std::move(wakeUp));
  return id;
}

}  // namespace farhand
