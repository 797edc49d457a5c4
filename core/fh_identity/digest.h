// SHA-256, HMAC-SHA256 and HKDF-SHA256 (RFC 5869) over libsodium. Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "fh_identity/secret.h"

namespace fh_identity::digest {

using Sha256 = std::array<std::uint8_t, 32>;

Sha256 sha256(std::span<const std::uint8_t> data);

// HMAC-SHA256 of `message` under `key` (any key length).
Key32 hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);

// HKDF-Extract: an empty salt stands for 32 zero bytes.
Key32 hkdf_extract(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> input_key);

// HKDF-Expand of `out.size()` bytes (at most 255 * 32) with the info text.
void hkdf_expand(const Key32 &pseudo_random_key, std::string_view info, std::span<std::uint8_t> out);

inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

}  // namespace fh_identity::digest
