// SPAKE2 in its symmetric form over the Ed25519 group (prime-order subgroup, libsodium's group
// primitives).
//
// Both sides run the same code: password scalar pw = HKDF-SHA256(no salt, password, "SPAKE2 pw",
// 48 bytes) read big-endian and reduced mod L; message = "S" || enc(x*B + pw*S) for a fresh random
// scalar x and the fixed element S of the symmetric form; on the peer's element Y, K = x*(Y - pw*S)
// and the shared key is SHA-256(SHA-256(password) || SHA-256(identity) || min(X, Y) || max(X, Y) ||
// K), X being this side's element, min/max bytewise. One object per side and run; not thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "fh_identity/random_source.h"
#include "fh_identity/secret.h"

namespace fh_identity::spake2 {

inline constexpr std::size_t kMessageSize = 33;
inline constexpr std::uint8_t kSymmetricSide = 0x53;  // "S"
using Message = std::array<std::uint8_t, kMessageSize>;

class Spake2 {
 public:
  // Starts one side. Throws std::runtime_error when the random source fails (never expected).
  Spake2(std::span<const std::uint8_t> password, std::span<const std::uint8_t> identity, RandomSource &random);
  Spake2(const Spake2 &) = delete;
  Spake2 &operator=(const Spake2 &) = delete;

  const Message &message() const { return message_; }

  // The 32-byte shared key, or nothing when the peer's message is refused: not 33 bytes, not the
  // symmetric side byte, an element that is not a canonical point of the prime-order subgroup
  // (small order and identity included), or a result that is the identity.
  std::optional<Key32> finish(std::span<const std::uint8_t> peer_message) const;

 private:
  Key32 x_;              // this side's secret scalar
  Key32 password_mask_;  // pw*S
  Key32 password_hash_;
  std::array<std::uint8_t, 32> identity_hash_{};
  Message message_{};
};

}  // namespace fh_identity::spake2
