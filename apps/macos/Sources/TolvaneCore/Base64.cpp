/*
 * Converts between bytes and base64 text through one alphabet and a reverse table derived from it
 * at compile time. Encoding works on groups of three bytes; decoding feeds six bits per symbol
 * into an accumulator and takes a byte out whenever eight are there.
 */
#include "TolvaneCore/Base64.h"

#include <array>

namespace TolvaneCore::Base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> make_table() {
  std::array<std::int8_t, 256> table{};
  // Zero is the value of 'A', so symbols outside the alphabet need -1.
  for (auto &entry : table)
    entry = -1;
  for (int i = 0; i < 64; ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}
constexpr auto kTable = make_table();

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t rest = bytes.size() - i;
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (rest > 1) v |= std::uint32_t{bytes[i + 1]} << 8;
    if (rest > 2) v |= bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest > 1 ? kAlphabet[(v >> 6) & 63] : '=';
    out += rest > 2 ? kAlphabet[v & 63] : '=';
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // The size is at least 4 here, so the second-last index exists. An '=' further forward fails the
  // table lookup.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t accumulator = 0;
  int bits = 0;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    const int value = kTable[static_cast<unsigned char>(text[i])];
    if (value < 0) return std::nullopt;
    accumulator = (accumulator << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(accumulator >> bits));
      // Keeps just the bits not yet output. "QQ==" gives 16, 16: 1040 >> 4 is 65 and 0 remains;
      // "QR==" leaves 1 and is refused.
      accumulator &= (1u << bits) - 1;
    }
  }
  if (accumulator != 0) return std::nullopt;  // stray bits in the last symbol
  return out;
}

}  // namespace TolvaneCore::Base64
