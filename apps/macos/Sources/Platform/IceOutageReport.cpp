/*
 * Keeps one bit of history per connection and uses it to report a failure after success as a mere
 * disconnection.
 */
#include "Platform/IceOutageReport.h"

#include "FarHandCore/Threading/MainThreadCheck.h"

namespace farhand::platform {

IceConnectionState IceOutageReport::next(IceConnectionState library) {
  MainThreadCheck::require();
  switch (library) {
    case IceConnectionState::connected:
    case IceConnectionState::completed:
      // Never cleared, so repeated failures keep reading as outages.
      everConnected_ = true;
      return library;
    case IceConnectionState::failed:
      return everConnected_ ? IceConnectionState::disconnected : IceConnectionState::failed;
    default:
      return library;
  }
}

}  // namespace farhand::platform
