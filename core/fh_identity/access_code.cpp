#include "fh_identity/access_code.h"

#include <sodium.h>

#include <array>
#include <cstdint>

namespace fh_identity::access_code {

std::optional<std::string> generate(RandomSource &random) {
  std::array<std::uint8_t, kLength> bytes{};
  if (random.fill(bytes) != FillResult::filled) return std::nullopt;
  std::string code(kLength, '\0');
  for (std::size_t i = 0; i < kLength; ++i)
    code[i] = kAlphabet[bytes[i] & 0x1F];
  sodium_memzero(bytes.data(), bytes.size());
  return code;
}

std::string normalize(std::string_view code) {
  // Every byte handled here is ASCII, and ASCII bytes never occur inside the encoding of another
  // code point, so walking bytes is walking code points: other code points pass through whole.
  std::string out;
  out.reserve(code.size());
  for (char c : code) {
    switch (c) {
      case '\t':
      case '\n':
      case '\r':
      case ' ':
      case '-':
        continue;
      default:
        break;
    }
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == 'I' || c == 'L') c = '1';
    if (c == 'O') c = '0';
    out.push_back(c);
  }
  return out;
}

}  // namespace fh_identity::access_code
