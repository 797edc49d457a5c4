// What self-update needs of the application's single-instance server to start a new copy of
// itself: a relaunched instance must not find the old one's server (it would hand its arguments
// over and exit), so the server is closed, with its socket removed, before the new instance starts,
// and reopened when starting it failed. Provided by the application entry; main thread.
#pragma once

#include <string>

#include "FarHandCore/Protocol/OptionalError.h"

namespace farhand {

class SingleInstanceGate {
 public:
  virtual ~SingleInstanceGate() = default;
  // Stops listening and removes the server's socket.
  virtual void closeInstanceServer() = 0;
  // Listens again, as at start. Answers why this process is not the instance again (another
  // launch took the lock or the socket meanwhile, or they could not be made), as a sentence
  // fragment; the process then runs on without them.
  virtual OptionalError<std::string> reopenInstanceServer() = 0;
};

}  // namespace farhand
