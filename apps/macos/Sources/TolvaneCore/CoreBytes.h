// One (pointer, count) argument as handed to an export of the shared core.
#pragma once

#include <cstddef>
#include <cstdint>

namespace TolvaneCore {

struct CoreBytes {
  // Absent: no pointer and count 0. Present (even empty): a pointer to `count` readable bytes.
  const std::uint8_t *base = nullptr;
  std::ptrdiff_t count = 0;

  // The same pair in the shapes the exports take.
  const char *chars() const noexcept { return reinterpret_cast<const char *>(base); }
  const std::uint8_t *bytes() const noexcept { return base; }
  std::size_t size() const noexcept { return static_cast<std::size_t>(count); }
};

}  // namespace TolvaneCore
