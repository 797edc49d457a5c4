/*
 * Checks raw (pointer, length) arguments and copies them into owned values, or answers with a
 * CoreError naming the argument. Both optional_text and bytes run check_pointer before touching
 * the memory, and required_text adds the null rule on top of optional_text.
 */
#include "fh_ffi/text.h"

#include <limits>

namespace fh_ffi::text {
namespace {

// Lets (null, 0) through; the callers then read it as an absent text or as no bytes.
std::optional<CoreError> check_pointer(const void *ptr, std::size_t len, std::string_view name) {
  if (ptr == nullptr && len != 0) {
    return CoreError{"argument " + std::string(name) + " is null but has length " + std::to_string(len), {}};
  }
  // A negative length turned into std::size_t ends up here: -1 becomes the largest value.
  if (len > static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max())) {
    return CoreError{"argument " + std::string(name) + " is too long", {}};
  }
  return std::nullopt;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  const auto *s = reinterpret_cast<const unsigned char *>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t extra = 0;
    // `lo` and `hi` bound the second byte only. They are narrowed after E0 and F0 to refuse
    // overlong forms, after ED to refuse surrogates (ED A0 80 would be U+D800) and after F4 to
    // stop at U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c == 0xE0) {
      extra = 2, lo = 0xA0;
    } else if (c >= 0xE1 && c <= 0xEC) {
      extra = 2;
    } else if (c == 0xED) {
      extra = 2, hi = 0x9F;
    } else if (c >= 0xEE && c <= 0xEF) {
      extra = 2;
    } else if (c == 0xF0) {
      extra = 3, lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
      extra = 3;
    } else if (c == 0xF4) {
      extra = 3, hi = 0x8F;
    } else {
      return false;
    }
    // The sequence needs extra + 1 bytes from i. E2 82 at the end has n - i = 2 and extra = 2, so
    // it is refused before s[i + 2] is read.
    if (n - i <= extra) return false;
    if (s[i + 1] < lo || s[i + 1] > hi) return false;
    for (std::size_t k = 2; k <= extra; ++k) {
      if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
    }
    i += extra + 1;
  }
  return true;
}

Read<std::optional<std::string>> optional_text(const char *ptr, std::size_t len, std::string_view name) {
  if (auto refusal = check_pointer(ptr, len, name)) return *refusal;
  if (ptr == nullptr) return std::optional<std::string>{};
  std::string_view view(ptr, len);
  if (!is_valid_utf8(view)) return CoreError{"argument " + std::string(name) + " is not valid UTF-8", {}};
  // NUL is well-formed UTF-8, so the check above lets it pass and it has to be refused separately.
  if (view.find('\0') != std::string_view::npos) {
    return CoreError{"argument " + std::string(name) + " contains a NUL byte", {}};
  }
  return std::optional<std::string>{std::string(view)};
}

Read<std::string> required_text(const char *ptr, std::size_t len, std::string_view name) {
  auto read = optional_text(ptr, len, name);
  if (auto *refusal = std::get_if<CoreError>(&read)) return *refusal;
  auto &value = std::get<std::optional<std::string>>(read);
  if (!value) return CoreError{"argument " + std::string(name) + " must not be null", {}};
  return std::move(*value);
}

Read<std::vector<std::uint8_t>> bytes(const void *ptr, std::size_t len, std::string_view name) {
  if (auto refusal = check_pointer(ptr, len, name)) return *refusal;
  if (ptr == nullptr) return std::vector<std::uint8_t>{};
  const auto *begin = static_cast<const std::uint8_t *>(ptr);
  return std::vector<std::uint8_t>(begin, begin + len);
}

}  // namespace fh_ffi::text
