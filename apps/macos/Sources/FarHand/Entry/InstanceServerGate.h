// The single-instance server as self-update's gate: closed (socket removed) before the updated
// copy starts, reopened when starting it failed, so that a relaunched instance becomes the
// instance instead of handing its arguments to this one. Main thread; does not own the server.
#pragma once

#include "FarHandCore/Update/SingleInstanceGate.h"
#include "Platform/InstanceServer.h"

namespace farhand {

class InstanceServerGate final : public SingleInstanceGate {
 public:
  explicit InstanceServerGate(platform::InstanceServer &server) : server_(server) {}

  void closeInstanceServer() override { server_.close(); }
  void reopenInstanceServer() override { server_.reopen(); }

 private:
  platform::InstanceServer &server_;
};

}  // namespace farhand
