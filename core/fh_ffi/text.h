// Reading the (pointer, length) arguments of the exports.
//
// Pure; any thread. A refusal carries the sentence the export answers with. Arguments are read in
// declared order by the export, so the first faulty one is the one reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fh_ffi/error.h"

namespace fh_ffi::text {

// A read argument or the refusal of the first rule it broke.
template <typename T>
using Read = std::variant<T, CoreError>;

// A text that may be absent: (null, 0) reads as std::nullopt, (non-null, 0) as "".
Read<std::optional<std::string>> optional_text(const char *ptr, std::size_t len, std::string_view name);

// As optional_text, but an absent text is refused with "argument {name} must not be null".
Read<std::string> required_text(const char *ptr, std::size_t len, std::string_view name);

// Bytes with no encoding rule; (null, 0) reads as no bytes.
Read<std::vector<std::uint8_t>> bytes(const void *ptr, std::size_t len, std::string_view name);

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

}  // namespace fh_ffi::text
