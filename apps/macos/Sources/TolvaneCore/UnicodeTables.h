// The Unicode data behind UnicodeText: full upper-casing and grapheme cluster break properties,
// compressed into sorted range tables by tools/unicode-tables/generate.py (UnicodeTables.cpp is
// its output). Read-only, so any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace TolvaneCore::unicode_tables {

// Code points first, first + stride, ... (count of them) upper-case to themselves + delta.
struct UpperRun {
  char32_t first;
  std::uint16_t count;
  std::int32_t delta;
  std::uint8_t stride;
};

// A code point whose full upper-case form is not its simple one (U+00DF -> "SS").
struct SpecialUpper {
  char32_t code;
  std::uint8_t length;
  char32_t upper[3];
};

// Grapheme_Cluster_Break values, with Extended_Pictographic folded in (the two never overlap).
// Hangul syllables (LV, LVT) are computed, not listed.
enum class GraphemeProperty : std::uint8_t {
  Other,
  CR,
  LF,
  Control,
  Extend,
  ZWJ,
  Regional_Indicator,
  Prepend,
  SpacingMark,
  L,
  V,
  T,
  LV,
  LVT,
  Extended_Pictographic,
};

struct GraphemeRange {
  char32_t first;
  char32_t last;
  GraphemeProperty property;
};

extern const UpperRun kUpperRuns[];
extern const std::size_t kUpperRunCount;
extern const SpecialUpper kSpecialUpper[];
extern const std::size_t kSpecialUpperCount;
extern const GraphemeRange kGraphemeRanges[];
extern const std::size_t kGraphemeRangeCount;

}  // namespace TolvaneCore::unicode_tables
