/*
 * Reads a failure through its variant: a server code can come only from a wire error, while every
 * alternative yields a description.
 */
#include "FarHandCore/Signaling/SignalingFailure.h"

#include "FarHandCore/Protocol/Wire.h"

namespace farhand {

std::optional<std::string> SignalingFailure::serverCode() const {
  const auto *wire = wireError();
  return wire ? wire->serverCode() : std::nullopt;
}

// Without a server code the left side is nullopt, which never equals a string, so the answer is
// false.
bool SignalingFailure::isDisplaced() const { return serverCode() == std::string(Wire::ErrorCode::displaced); }

std::string SignalingFailure::description() const {
  struct Describe {
    std::string operator()(const SignalingError &error) const { return error.userText(); }
    std::string operator()(const WireError &error) const { return error.description(); }
    std::string operator()(const EncodeError &error) const { return error.message; }
    std::string operator()(const External &error) const { return error.message; }
  };
  // Describe must accept every alternative of the variant, or this does not compile.
  return std::visit(Describe{}, value_);
}

}  // namespace farhand
