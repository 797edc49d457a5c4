// Standard base64 with "=" padding and no line breaks, for the wrapper's own encoding and decoding
// of what the core hands over (signing messages, signatures). Decoding is strict: exact padding,
// no whitespace, no stray bits. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace TolvaneCore::Base64 {

std::string encode(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace TolvaneCore::Base64
