/*
 * Wraps libsodium's SHA-256 and HMAC-SHA256 and builds HKDF from the HMAC. hkdf_extract condenses
 * the input key into a pseudo-random key, which hkdf_expand stretches to the wanted length.
 * Functions that call libsodium directly run ensure_sodium first; hkdf_extract gets this through
 * hmac_sha256.
 */
#include "fh_identity/digest.h"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

#include "fh_identity/sodium.h"

namespace fh_identity::digest {

Sha256 sha256(std::span<const std::uint8_t> data) {
  ensure_sodium();
  Sha256 out{};
  crypto_hash_sha256(out.data(), data.data(), data.size());
  return out;
}

Key32 hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
  ensure_sodium();
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, key.data(), key.size());
  crypto_auth_hmacsha256_update(&state, message.data(), message.size());
  Key32 tag;
  crypto_auth_hmacsha256_final(&state, tag.data());
  // The state is derived from the key, so it is wiped before the stack memory is reused.
  sodium_memzero(&state, sizeof state);
  return tag;
}

Key32 hkdf_extract(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> input_key) {
  static constexpr std::array<std::uint8_t, 32> kZeroSalt{};
  return hmac_sha256(salt.empty() ? std::span<const std::uint8_t>(kZeroSalt) : salt, input_key);
}

void hkdf_expand(const Key32 &pseudo_random_key, std::string_view info, std::span<std::uint8_t> out) {
  // The block counter is one byte starting at 1, so at most 255 blocks of 32 bytes, 8160 in all,
  // can be made without repeating a value.
  if (out.size() > 255 * 32) throw std::logic_error("hkdf output too long");
  ensure_sodium();
  Key32 block;
  std::size_t block_size = 0;
  std::size_t written = 0;
  for (std::uint8_t counter = 1; written < out.size(); ++counter) {
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, pseudo_random_key.data(), Key32::size());
    // In the first round block_size is 0, so the unset block is not read; later rounds chain in
    // the previous block.
    crypto_auth_hmacsha256_update(&state, block.data(), block_size);
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const std::uint8_t *>(info.data()), info.size());
    crypto_auth_hmacsha256_update(&state, &counter, 1);
    crypto_auth_hmacsha256_final(&state, block.data());
    sodium_memzero(&state, sizeof state);
    block_size = Key32::size();
    // The last block may be cut: 40 bytes take 32 from the first block and 8 from the second.
    const std::size_t take = std::min(block_size, out.size() - written);
    std::copy_n(block.data(), take, out.begin() + static_cast<std::ptrdiff_t>(written));
    written += take;
  }
}

}  // namespace fh_identity::digest
