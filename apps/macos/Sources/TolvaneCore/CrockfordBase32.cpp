/*
 * Reads text in two passes and writes bytes in one. decodeSymbols first runs normalize, so
 * separators are gone and I, L and O are digits before a cluster is looked up in kSymbols; isValid
 * is the same decoding with the values dropped. encode shares just the symbol table with them.
 */
#include "TolvaneCore/CrockfordBase32.h"

#include "TolvaneCore/UnicodeText.h"

namespace TolvaneCore {
namespace {

constexpr std::string_view kSymbols = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

}  // namespace

const std::array<char, 32> &CrockfordBase32::alphabet() {
  static const std::array<char, 32> symbols = [] {
    std::array<char, 32> out{};
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = kSymbols[i];
    return out;
  }();
  return symbols;
}

std::string CrockfordBase32::normalize(std::string_view text) {
  const std::u32string upper = UnicodeText::uppercased(UnicodeText::decode(text));
  std::u32string out;
  out.reserve(upper.size());
  for (std::u32string_view character : UnicodeText::characters(upper)) {
    // A hyphen or letter carrying a combining mark is a longer cluster, so it skips the switch, is
    // kept whole and later fails decodeSymbols.
    if (character.size() == 1) {
      switch (character[0]) {
        case U'-':
        case U' ':
        case U'\t':
        case U'\n':
          continue;
        case U'I':
        case U'L':
          out.push_back(U'1');
          continue;
        case U'O':
          out.push_back(U'0');
          continue;
        default:
          break;
      }
    }
    out.append(character);
  }
  return UnicodeText::encode(out);
}

std::optional<std::vector<std::uint8_t>> CrockfordBase32::decodeSymbols(std::string_view text) {
  const std::u32string normalized = UnicodeText::decode(normalize(text));
  std::vector<std::uint8_t> values;
  for (std::u32string_view character : UnicodeText::characters(normalized)) {
    // The range test must precede the narrowing cast: U+0141 cut to one byte would be 0x41 and
    // pass as A.
    if (character.size() != 1 || character[0] > 0x7F) return std::nullopt;
    const std::size_t position = kSymbols.find(static_cast<char>(character[0]));
    if (position == std::string_view::npos) return std::nullopt;
    values.push_back(static_cast<std::uint8_t>(position));
  }
  return values;
}

bool CrockfordBase32::isValid(std::string_view text) { return decodeSymbols(text).has_value(); }

std::string CrockfordBase32::encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() * 8 + 4) / 5);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::uint8_t byte : bytes) {
    buffer = (buffer << 8) | byte;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out.push_back(kSymbols[(buffer >> bits) & 0x1F]);
    }
  }
  // Left-aligns the 1 to 4 leftover bits. The byte 0xFF first gives 31 (Z); the remaining 111
  // becomes 11100, 28 (W), so the result is "ZW".
  if (bits > 0) out.push_back(kSymbols[(buffer << (5 - bits)) & 0x1F]);
  return out;
}

}  // namespace TolvaneCore
