/*
 * The constructor does everything that depends on the password and on fresh randomness, and leaves
 * a complete message ready to send. finish() reads that state without changing it, so the object
 * must exist, and its message reach the peer, before the two keys can match. password_mask_ links
 * the halves: it is added to this side's element and subtracted from the peer's. A different
 * password on the other side is not reported here; it just gives the two sides different keys.
 */
#include "fh_identity/spake2.h"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

#include "fh_identity/digest.h"
#include "fh_identity/sodium.h"

namespace fh_identity::spake2 {
namespace {

// The fixed element S of the symmetric form, compressed Edwards encoding.
constexpr std::array<std::uint8_t, 32> kElementS = {0x6f, 0x00, 0xda, 0xe8, 0x7c, 0x1b, 0xe1, 0xa7, 0x3b, 0x59, 0x22,
                                                    0xef, 0x43, 0x1c, 0xd8, 0xf5, 0x78, 0x79, 0x56, 0x9c, 0x22, 0x2d,
                                                    0x22, 0xb1, 0xcd, 0x71, 0xe8, 0x54, 0x6a, 0xb8, 0xe6, 0xf1};

// 48 bytes are far wider than the group order of about 252 bits, so the reduction leaves almost no
// bias in the scalar.
Key32 password_scalar(std::span<const std::uint8_t> password) {
  const Key32 prk = digest::hkdf_extract({}, password);
  Secret<48> wide;
  digest::hkdf_expand(prk, "SPAKE2 pw", wide.span());
  // libsodium reduces a 64-byte little-endian number: reverse the big-endian 48 bytes into it.
  Secret<64> little_endian;
  // The least significant byte, wide[47], lands at index 0.
  std::reverse_copy(wide.data(), wide.data() + 48, little_endian.data());
  Key32 scalar;
  crypto_core_ed25519_scalar_reduce(scalar.data(), little_endian.data());
  return scalar;
}

}  // namespace

Spake2::Spake2(std::span<const std::uint8_t> password, std::span<const std::uint8_t> identity, RandomSource &random) {
  ensure_sodium();
  const Key32 pw = password_scalar(password);
  // The noclamp variants matter: clamping would change bits of the reduced scalar, and the product
  // would no longer be pw*S.
  if (crypto_scalarmult_ed25519_noclamp(password_mask_.data(), pw.data(), kElementS.data()) != 0) {
    throw std::runtime_error("spake2 password scalar is zero");
  }
  // The reduction takes 64 bytes, which keeps x close to uniform.
  Secret<64> wide;
  if (random.fill(wide.span()) != FillResult::filled) throw std::runtime_error("the random source failed");
  crypto_core_ed25519_scalar_reduce(x_.data(), wide.data());
  std::array<std::uint8_t, 32> x_base{};
  if (crypto_scalarmult_ed25519_base_noclamp(x_base.data(), x_.data()) != 0) {
    throw std::runtime_error("spake2 scalar is zero");
  }
  // Byte 0 is the side byte and bytes 1 to 32 are the masked element, the layout finish() expects
  // from the peer.
  message_[0] = kSymmetricSide;
  if (crypto_core_ed25519_add(message_.data() + 1, x_base.data(), password_mask_.data()) != 0) {
    throw std::runtime_error("spake2 element addition failed");
  }
  auto password_hash = digest::sha256(password);
  password_hash_ = Key32(password_hash);
  // A std::array does not clear itself, so the local copy of the password hash is wiped by hand.
  sodium_memzero(password_hash.data(), password_hash.size());
  identity_hash_ = digest::sha256(identity);
}

std::optional<Key32> Spake2::finish(std::span<const std::uint8_t> peer_message) const {
  // The size test comes first so that the index and the subspan below stay in bounds.
  if (peer_message.size() != kMessageSize || peer_message[0] != kSymmetricSide) return std::nullopt;
  const auto peer = peer_message.subspan<1, 32>();
  if (crypto_core_ed25519_is_valid_point(peer.data()) != 1) return std::nullopt;
  std::array<std::uint8_t, 32> unmasked{};
  // With equal passwords this leaves y*B, so both sides arrive at x*y*B.
  if (crypto_core_ed25519_sub(unmasked.data(), peer.data(), password_mask_.data()) != 0) return std::nullopt;
  Key32 element;
  // Refuses an unmasked element of small order and a result that is the identity.
  if (crypto_scalarmult_ed25519_noclamp(element.data(), x_.data(), unmasked.data()) != 0) return std::nullopt;

  const auto own = std::span<const std::uint8_t, 32>(message_.data() + 1, 32);
  // Sorting gives both sides one transcript. If own starts with 0x10 and peer with 0x9a, this side
  // hashes own first, while the other side finds own_first false and hashes the same 0x10 element
  // first.
  const bool own_first = std::lexicographical_compare(own.begin(), own.end(), peer.begin(), peer.end());
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  // Each part has a fixed length of 32 bytes, so the parts need no length prefixes to stay
  // unambiguous.
  crypto_hash_sha256_update(&state, password_hash_.data(), password_hash_.size());
  crypto_hash_sha256_update(&state, identity_hash_.data(), identity_hash_.size());
  crypto_hash_sha256_update(&state, own_first ? own.data() : peer.data(), 32);
  crypto_hash_sha256_update(&state, own_first ? peer.data() : own.data(), 32);
  crypto_hash_sha256_update(&state, element.data(), element.size());
  Key32 shared;
  crypto_hash_sha256_final(&state, shared.data());
  // The state has absorbed the password hash and the shared element, so it is wiped too.
  sodium_memzero(&state, sizeof state);
  return shared;
}

}  // namespace fh_identity::spake2
