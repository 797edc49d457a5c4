// The base-32 alphabet of access codes and the rules for reading typed or stored text in it.
//
// Text is read as a person sees it: upper-cased with Unicode's full mapping and walked by
// grapheme clusters (UnicodeText). A "character" below is one such cluster; symbols compare by
// code point, so only the 32 ASCII symbols themselves are symbols (a look-alike such as the
// Kelvin sign U+212A is not a K). Input that is not valid UTF-8 reads with U+FFFD in place of each
// ill-formed part. Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace TolvaneCore {

class CrockfordBase32 {
 public:
  CrockfordBase32() = delete;

  // "0123456789ABCDEFGHJKMNPQRSTVWXYZ": the digits, then the Latin capitals without I, L, O, U.
  // A symbol's value is its position. Built once on first use and shared.
  static const std::array<char, 32> &alphabet();

  // Upper-cases the text, drops every character that is exactly "-", a space, a tab or a line
  // feed (a carriage return, or CR LF, stays), reads I and L as 1 and O as 0, and keeps every
  // other character, in the alphabet or not.
  static std::string normalize(std::string_view text);

  // The symbol values of the normalised text, or nothing when any character is not a symbol.
  // An empty (or separator-only) text gives an empty list.
  static std::optional<std::vector<std::uint8_t>> decodeSymbols(std::string_view text);
  static bool isValid(std::string_view text);

  // The bytes as one bit string, most significant bit first, 5 bits per symbol; the last group
  // is filled with zero bits. n bytes give ceil(8n / 5) symbols, no padding characters.
  static std::string encode(std::span<const std::uint8_t> bytes);
};

}  // namespace TolvaneCore
