// The single-instance server and its lock as self-update's gate: both given up (socket removed,
// lock released) before the updated copy starts, taken again when starting it failed, so that a
// relaunched copy becomes the instance instead of handing its arguments to this one. Main thread;
// owns neither.
#pragma once

#include "FarHandCore/Update/SingleInstanceGate.h"
#include "Platform/InstanceLock.h"
#include "Platform/InstanceServer.h"

namespace farhand {

class InstanceServerGate final : public SingleInstanceGate {
 public:
  InstanceServerGate(platform::InstanceServer &server, platform::InstanceLock *lock) : server_(server), lock_(lock) {}

  void closeInstanceServer() override {
    server_.close();
    if (lock_) lock_->release();
  }
  void reopenInstanceServer() override {
    if (lock_) lock_->take();
    server_.reopen();
  }

 private:
  platform::InstanceServer &server_;
  platform::InstanceLock *lock_;
};

}  // namespace farhand
