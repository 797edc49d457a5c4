// What a session grant must offer the session state machine. The signalling client's grant
// payloads ("connect_ok" and the push "session_start") adopt it.
//
// The views stay valid for as long as the object lives and is not changed.
#pragma once

#include <string_view>

namespace TolvaneCore {

class SessionGrantLike {
 public:
  virtual ~SessionGrantLike() = default;

  virtual std::string_view sessionId() const = 0;
  virtual std::string_view sessionToken() const = 0;
  virtual std::string_view hostDeviceId() const = 0;
  virtual std::string_view controllerDeviceId() const = 0;
};

}  // namespace TolvaneCore
