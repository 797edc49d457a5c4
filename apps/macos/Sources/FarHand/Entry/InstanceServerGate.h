// The single-instance server and its lock as self-update's gate: both given up (socket removed,
// lock released) before the updated copy starts, taken again when starting it failed, so that a
// relaunched copy becomes the instance instead of handing its arguments to this one. Main thread;
// owns neither. Reopening answers why this process is not the instance again, if it is not.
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
  OptionalError<std::string> reopenInstanceServer() override {
    if (lock_) {
      switch (lock_->take()) {
        case platform::InstanceLock::Result::taken:
          break;
        case platform::InstanceLock::Result::heldByAnother:
          return std::string("another launch holds the instance lock");
        case platform::InstanceLock::Result::failed:
          return std::string("the instance lock could not be taken");
      }
    }
    switch (server_.reopen()) {
      case platform::InstanceServer::ListenResult::listening:
        return {};
      case platform::InstanceServer::ListenResult::anotherInstanceRuns:
        return std::string("another instance answers at the socket");
      case platform::InstanceServer::ListenResult::failed:
        break;
    }
    return "the socket could not be made: " + server_.errorString().toStdString();
  }

 private:
  platform::InstanceServer &server_;
  platform::InstanceLock *lock_;
};

}  // namespace farhand
