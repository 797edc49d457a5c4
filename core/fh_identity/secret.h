// Fixed-size secret bytes (keys, tags, scalars) that are overwritten with zeros when dropped.
// No printing: the type has no stream operator and no text form.
#pragma once

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace fh_identity {

template <std::size_t N>
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::span<const std::uint8_t, N> bytes) { std::copy(bytes.begin(), bytes.end(), bytes_.begin()); }
  Secret(const Secret &other) = default;
  Secret &operator=(const Secret &other) = default;
  ~Secret() { wipe(); }

  void wipe() { sodium_memzero(bytes_.data(), N); }

  std::uint8_t *data() { return bytes_.data(); }
  const std::uint8_t *data() const { return bytes_.data(); }
  static constexpr std::size_t size() { return N; }
  std::span<std::uint8_t, N> span() { return bytes_; }
  std::span<const std::uint8_t, N> span() const { return bytes_; }

  // Constant-time comparison.
  bool equals(std::span<const std::uint8_t> other) const {
    return other.size() == N && sodium_memcmp(bytes_.data(), other.data(), N) == 0;
  }

 private:
  std::array<std::uint8_t, N> bytes_{};
};

using Key32 = Secret<32>;

// Variable-length secret bytes (an access code), overwritten with zeros when dropped. Not copyable.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}
  SecretBytes(const SecretBytes &) = delete;
  SecretBytes &operator=(const SecretBytes &) = delete;
  ~SecretBytes() { sodium_memzero(bytes_.data(), bytes_.size()); }

  std::span<const std::uint8_t> span() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace fh_identity
