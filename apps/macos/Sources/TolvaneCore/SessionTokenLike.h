// What a resume or renew answer must offer the session state machine. The signalling client's
// payloads of "resume_ok" and "renew_ok" adopt it.
//
// The views stay valid for as long as the object lives and is not changed.
#pragma once

#include <string_view>

namespace TolvaneCore {

class SessionTokenLike {
 public:
  virtual ~SessionTokenLike() = default;

  virtual std::string_view sessionId() const = 0;
  virtual std::string_view sessionToken() const = 0;
};

}  // namespace TolvaneCore
