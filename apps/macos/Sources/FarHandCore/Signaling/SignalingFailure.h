// Why a signalling operation failed: the client's own error, the service's protocol error (or a
// payload that did not decode), a frame that could not be encoded, or an error raised by a
// collaborator (the device key, the secret store behind the host-key pins).
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "FarHandCore/Protocol/Envelope.h"
#include "FarHandCore/Protocol/WireError.h"
#include "FarHandCore/Signaling/SignalingError.h"

namespace farhand {

class SignalingFailure {
 public:
  struct External {
    std::string message;
    bool operator==(const External &) const = default;
  };

  SignalingFailure(SignalingError error) : value_(std::move(error)) {}  // NOLINT: implicit by design
  SignalingFailure(WireError error) : value_(std::move(error)) {}       // NOLINT: implicit by design
  SignalingFailure(EncodeError error) : value_(std::move(error)) {}     // NOLINT: implicit by design
  SignalingFailure(External error) : value_(std::move(error)) {}        // NOLINT: implicit by design

  const SignalingError *signalingError() const { return std::get_if<SignalingError>(&value_); }
  const WireError *wireError() const { return std::get_if<WireError>(&value_); }
  // The service's error code when this is a protocol error.
  std::optional<std::string> serverCode() const;
  bool isDisplaced() const;

  // The text shown to the user (the client's own errors follow FHLog::enabled()).
  std::string description() const;

  bool operator==(const SignalingFailure &) const = default;

 private:
  std::variant<SignalingError, WireError, EncodeError, External> value_;
};

template <typename T>
using SignalingResult = std::variant<T, SignalingFailure>;

}  // namespace farhand
