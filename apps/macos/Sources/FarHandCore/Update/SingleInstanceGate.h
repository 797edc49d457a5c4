// What self-update needs of the application's single-instance server to start a new copy of
// itself: a relaunched instance must not find the old one's server (it would hand its arguments
// over and exit), so the server is closed, with its socket removed, before the new instance starts,
// and reopened when starting it failed. Provided by the application entry; main thread.
#pragma once

namespace farhand {

class SingleInstanceGate {
 public:
  virtual ~SingleInstanceGate() = default;
  // Stops listening and removes the server's socket.
  virtual void closeInstanceServer() = 0;
  // Listens again, as at start.
  virtual void reopenInstanceServer() = 0;
};

}  // namespace farhand
