// One side of the access-code exchange for one session attempt: owns the core's exchange handle and
// releases it when destroyed.
//
// Main thread only (calls on one handle must not overlap). Both sides are created with the host's
// Device ID and the session id of the grant; the controller passes the code its user typed, the
// host its stored code, each its own canonical device key. A refused step raises TolvaneCoreError
// with the core's text; isAuthenticationFailure() marks a wrong access code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "TolvaneCore/PakeMessage.h"
#include "TolvaneCore/SessionRole.h"

struct TolvanePake;

namespace TolvaneCore {

class PakeExchange {
 public:
  static constexpr std::string_view kRefusedCreation =
      "the shared core refused the access code, the session context or the device key";
  static constexpr std::string_view kBadStep = "a pake step must be 1, 2 or 3";

  // Raise kRefusedCreation (no kind) when the core answers no handle.
  static PakeExchange controller(std::string_view accessCode, std::string_view deviceID, std::string_view sessionID,
                                 std::string_view ownPublicKey);
  static PakeExchange host(std::string_view accessCode, std::string_view deviceID, std::string_view sessionID,
                           std::string_view ownPublicKey);
  PakeExchange(SessionRole role, std::string_view accessCode, std::string_view deviceID, std::string_view sessionID,
               std::string_view ownPublicKey);

  PakeExchange(PakeExchange &&other) noexcept;
  PakeExchange &operator=(PakeExchange &&other) noexcept;
  PakeExchange(const PakeExchange &) = delete;
  PakeExchange &operator=(const PakeExchange &) = delete;
  ~PakeExchange();

  // Feeds the peer's message (none to begin) and answers the message to send, or none. A message
  // whose step is not 1 to 3 raises kBadStep without reaching the core. On a refusal isComplete
  // and peerPublicKey keep their values.
  std::optional<PakeMessage> step(const std::optional<PakeMessage> &message);

  SessionRole role() const { return role_; }
  bool isComplete() const { return isComplete_; }
  // The peer's key exactly as it sent it; absent until a step stored one.
  const std::optional<std::string> &peerPublicKey() const { return peerPublicKey_; }

  // The core handle, for SdpAuth; owned by this object.
  const TolvanePake *handle() const { return handle_; }

 private:
  TolvanePake *handle_ = nullptr;
  SessionRole role_;
  bool isComplete_ = false;
  std::optional<std::string> peerPublicKey_;
};

}  // namespace TolvaneCore
