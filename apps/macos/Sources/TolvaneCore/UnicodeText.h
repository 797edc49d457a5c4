// The little of Unicode the wrapper needs to treat text as a person reads it: UTF-8 decoding,
// full upper-casing and extended grapheme clusters ("characters").
//
// Our own compact implementation over tables generated from the Unicode Character Database
// (version in UnicodeTables.cpp), instead of a dependency on ICU or Qt: the wrapper is plain C++
// and needs only these three operations. Upper-casing is the default (locale-independent) full
// mapping: the simple mappings plus the unconditional multi-character ones ("ß" -> "SS", "ﬁ" ->
// "FI"); the Turkish and Lithuanian rules are not applied. Clusters follow the extended grapheme
// cluster rules of UAX #29 (CR LF is one character; marks, joiners, Hangul syllables, emoji ZWJ
// sequences and flag pairs stay whole). Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace TolvaneCore {

class UnicodeText {
 public:
  UnicodeText() = delete;

  // The code points of `utf8`; each ill-formed part (a maximal subpart of a valid sequence, or
  // a single stray byte) reads as U+FFFD.
  static std::u32string decode(std::string_view utf8);
  static std::string encode(std::u32string_view text);

  // The text with every code point replaced by its full upper-case mapping.
  static std::u32string uppercased(std::u32string_view text);

  // The text cut into extended grapheme clusters, in order, as views into `text`.
  static std::vector<std::u32string_view> characters(std::u32string_view text);
};

}  // namespace TolvaneCore
