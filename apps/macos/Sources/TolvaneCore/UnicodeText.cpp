/*
 * Converts between UTF-8 and code points, upper-cases code points and cuts them into the
 * characters a reader sees. The last two work on decoded text, so UTF-8 input passes through
 * decode() first. Upper-casing and cluster cutting look code points up by binary search in the
 * generated tables, which therefore must stay sorted by code point. Ill-formed input is replaced
 * rather than refused, so no operation here reports an error.
 */
#include "TolvaneCore/UnicodeText.h"

#include <algorithm>

#include "TolvaneCore/UnicodeTables.h"

namespace TolvaneCore {
namespace {

using unicode_tables::GraphemeProperty;
constexpr char32_t kReplacement = 0xFFFD;

GraphemeProperty propertyOf(char32_t code) {
  constexpr char32_t kHangulFirst = 0xAC00, kHangulLast = 0xD7A3;
  if (code >= kHangulFirst && code <= kHangulLast) {
    // Each block of 28 syllables starts with the one that has no trailing consonant: U+AC00 has
    // offset 0 and is LV, U+AC01 has offset 1 and is LVT.
    return (code - kHangulFirst) % 28 == 0 ? GraphemeProperty::LV : GraphemeProperty::LVT;
  }
  const auto *begin = unicode_tables::kGraphemeRanges;
  const auto *end = begin + unicode_tables::kGraphemeRangeCount;
  // Finds the first range that starts after the code, so only the range before it can hold the
  // code. A code in the gap between two ranges fails the check against last and is Other.
  const auto *after = std::upper_bound(begin, end, code, [](char32_t c, const auto &range) { return c < range.first; });
  if (after == begin) return GraphemeProperty::Other;
  const auto &range = *(after - 1);
  return code <= range.last ? range.property : GraphemeProperty::Other;
}

bool isControl(GraphemeProperty p) {
  return p == GraphemeProperty::Control || p == GraphemeProperty::CR || p == GraphemeProperty::LF;
}

// Whether extended grapheme cluster rules GB3 to GB13 keep `previous` and `current` together;
// `regionalRun` counts the regional indicators that end at `previous`, `joinsPictograph` tells
// whether `previous` is a ZWJ after an Extended_Pictographic Extend* sequence.
bool staysTogether(GraphemeProperty previous, GraphemeProperty current, std::size_t regionalRun, bool joinsPictograph) {
  using P = GraphemeProperty;
  if (previous == P::CR && current == P::LF) return true;       // GB3
  // Must stand after the CR LF test, which it would otherwise defeat, and before GB9, so that a
  // mark following a control starts its own cluster.
  if (isControl(previous) || isControl(current)) return false;  // GB4, GB5
  if (previous == P::L && (current == P::L || current == P::V || current == P::LV || current == P::LVT)) {
    return true;  // GB6
  }
  if ((previous == P::LV || previous == P::V) && (current == P::V || current == P::T)) return true;  // GB7
  if ((previous == P::LVT || previous == P::T) && current == P::T) return true;                      // GB8
  if (current == P::Extend || current == P::ZWJ || current == P::SpacingMark) return true;           // GB9, GB9a
  if (previous == P::Prepend) return true;                                                           // GB9b
  if (previous == P::ZWJ && current == P::Extended_Pictographic && joinsPictograph) return true;     // GB11
  if (previous == P::Regional_Indicator && current == P::Regional_Indicator) {
    // An odd run means `previous` still lacks a partner. With four indicators the run is 1, 2, 3
    // at the successive boundaries: join, split, join, which gives two flags.
    return regionalRun % 2 == 1;  // GB12, GB13
  }
  return false;  // GB999
}

}  // namespace

std::u32string UnicodeText::decode(std::string_view utf8) {
  const auto *s = reinterpret_cast<const unsigned char *>(utf8.data());
  const std::size_t n = utf8.size();
  std::u32string out;
  out.reserve(n);
  std::size_t i = 0;
  while (i < n) {
    const unsigned char lead = s[i];
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    std::size_t extra = 0;
    // These bounds apply to the first continuation byte only; the special leads narrow them to
    // shut out overlong forms, surrogates and values past the last code point.
    unsigned char low = 0x80, high = 0xBF;
    char32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, code = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, code = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    // Counts the bytes used, lead included. For E2 82 41 the loop stops at 41 with taken at 2, so
    // one U+FFFD is written and 41 is then read afresh as "A".
    std::size_t taken = 1;
    for (; taken <= extra && i + taken < n; ++taken) {
      const unsigned char next = s[i + taken];
      const unsigned char lo = taken == 1 ? low : 0x80, hi = taken == 1 ? high : 0xBF;
      if (next < lo || next > hi) break;
      code = (code << 6) | (next & 0x3F);
    }
    if (taken == extra + 1) {
      out.push_back(code);
    } else {
      out.push_back(kReplacement);  // one replacement for the maximal subpart read so far
    }
    i += taken;
  }
  return out;
}

std::string UnicodeText::encode(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t code : text) {
    // Surrogates and values beyond Unicode have no UTF-8 form; replacing them keeps the output
    // well-formed.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = kReplacement;
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

std::u32string UnicodeText::uppercased(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  const auto *specialBegin = unicode_tables::kSpecialUpper;
  const auto *specialEnd = specialBegin + unicode_tables::kSpecialUpperCount;
  const auto *runsBegin = unicode_tables::kUpperRuns;
  const auto *runsEnd = runsBegin + unicode_tables::kUpperRunCount;
  for (char32_t code : text) {
    // Special mappings are tried first, because a run can only yield a single code point.
    const auto *special =
        std::lower_bound(specialBegin, specialEnd, code, [](const auto &entry, char32_t c) { return entry.code < c; });
    if (special != specialEnd && special->code == code) {
      out.append(special->upper, special->length);
      continue;
    }
    const auto *after =
        std::upper_bound(runsBegin, runsEnd, code, [](char32_t c, const auto &run) { return c < run.first; });
    if (after != runsBegin) {
      const auto &run = *(after - 1);
      const char32_t offset = code - run.first;
      // A run may skip code points. With first 0x101, stride 2 and count 3 it covers 0x101, 0x103
      // and 0x105; 0x102 fails the remainder test and 0x107 the count test.
      if (offset % run.stride == 0 && offset / run.stride < run.count) {
        out.push_back(static_cast<char32_t>(static_cast<std::int64_t>(code) + run.delta));
        continue;
      }
    }
    out.push_back(code);
  }
  return out;
}

std::vector<std::u32string_view> UnicodeText::characters(std::u32string_view text) {
  std::vector<std::u32string_view> out;
  if (text.empty()) return out;
  using P = GraphemeProperty;
  std::size_t start = 0;
  P previous = propertyOf(text[0]);
  std::size_t regionalRun = previous == P::Regional_Indicator ? 1 : 0;
  bool inPictograph = previous == P::Extended_Pictographic;  // an Extended_Pictographic Extend* run ends here
  bool joinsPictograph = false;                              // a ZWJ right after such a run ends here
  for (std::size_t i = 1; i < text.size(); ++i) {
    const P current = propertyOf(text[i]);
    // Decides from the state as of `previous`, so the updates below must come after it.
    if (!staysTogether(previous, current, regionalRun, joinsPictograph)) {
      out.push_back(text.substr(start, i - start));
      start = i;
    }
    // Must read inPictograph before the next line resets it. For pictograph, ZWJ, pictograph, the
    // ZWJ sets joinsPictograph and clears inPictograph, and the second pictograph then stays in
    // the cluster.
    joinsPictograph = current == P::ZWJ && inPictograph;
    inPictograph = current == P::Extended_Pictographic || (inPictograph && current == P::Extend);
    regionalRun = current == P::Regional_Indicator ? regionalRun + 1 : 0;
    previous = current;
  }
  // The loop closes a cluster only when the next one begins, so the last one is added here.
  out.push_back(text.substr(start));
  return out;
}

}  // namespace TolvaneCore
