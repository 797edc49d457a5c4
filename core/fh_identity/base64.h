// Standard base64 (RFC 4648 alphabet with "+" and "/", "=" padding, no line breaks), decoded
// strictly: the length a multiple of 4, "=" only as the last one or two characters, the unused low
// bits of the last symbol zero, no other characters. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fh_identity::base64 {

std::string encode(std::span<const std::uint8_t> bytes);

// The decoded bytes, or nothing when the text breaks any rule above.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

// The number of bytes a text of this length decodes to at most (for size limits before decoding).
constexpr std::size_t max_decoded_size(std::size_t text_length) { return text_length / 4 * 3; }

}  // namespace fh_identity::base64
