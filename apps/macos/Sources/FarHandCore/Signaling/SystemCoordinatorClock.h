// The coordinator's clock on the system's time: now() reads the system clock, sleeps run on Qt
// timers of the main thread's event loop.
#pragma once

#include <memory>
#include <vector>

#include "FarHandCore/Signaling/CoordinatorClock.h"

namespace farhand {

class SystemCoordinatorClock final : public CoordinatorClock {
 public:
  SystemCoordinatorClock() = default;
  ~SystemCoordinatorClock() override;
  SystemCoordinatorClock(const SystemCoordinatorClock &) = delete;
  SystemCoordinatorClock &operator=(const SystemCoordinatorClock &) = delete;

  TolvaneCore::CoreDate now() const override;
  QCoro::Task<bool> sleep(std::chrono::nanoseconds duration,
                          std::shared_ptr<TaskCancellation> cancellation = nullptr) override;

 private:
  class TimerSleep;
  std::vector<std::weak_ptr<PendingSleep>> pending_;
};

}  // namespace farhand
