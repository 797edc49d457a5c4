/*
 * Adds, reads and removes the tie line by walking a description line by line. The walk hands over
 * each line together with the separator that followed it, so the writers can copy kept lines
 * unchanged and tell whether the last one was terminated. Reading and writing share one check of
 * the value's form.
 */
#include "FarHandCore/Transport/SDPOfferTie.h"

#include <algorithm>
#include <random>
#include <stdexcept>

namespace farhand {
namespace {

std::string_view separatorOf(std::string_view sdp) {
  return sdp.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
}

// Calls `each(line, end)` for every line: `line` without its separator, `end` the separator that
// followed it (empty for a last line without one).
template <typename Each>
void forEachLine(std::string_view sdp, std::string_view separator, Each each) {
  std::size_t at = 0;
  // An empty text gives no call, and a final separator does not produce an extra empty line.
  while (at < sdp.size()) {
    const std::size_t found = sdp.find(separator, at);
    if (found == std::string_view::npos) {
      each(sdp.substr(at), std::string_view());
      return;
    }
    each(sdp.substr(at, found - at), separator);
    at = found + separator.size();
  }
}

bool isTieLine(std::string_view line) { return line.starts_with(SDPOfferTie::linePrefix); }

}  // namespace

std::string SDPOfferTie::fresh() {
  // One engine per thread, seeded on first use, so concurrent calls need no lock.
  thread_local std::mt19937_64 engine{std::random_device{}()};
  static constexpr char digits[] = "0123456789abcdef";
  std::uint64_t value = engine();
  std::string out(16, '0');
  for (char &digit : out) {
    // Each pass takes the lowest four bits, so sixteen passes use up the 64-bit value.
    digit = digits[value & 0xF];
    value >>= 4;
  }
  return out;
}

bool SDPOfferTie::isWellFormed(std::string_view value) {
  return !value.empty() && value.size() <= maximumLength && std::ranges::all_of(value, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::optional<std::string> SDPOfferTie::read(std::string_view sdp) {
  std::optional<std::string> found;
  bool seen = false;
  forEachLine(sdp, separatorOf(sdp), [&](std::string_view line, std::string_view) {
    // The first tie line settles the result even when malformed, so `seen` is kept apart from
    // `found` and a later valid line is not used.
    if (seen || !isTieLine(line)) return;
    seen = true;
    // A stray "\r" of a text that mixes separators is not part of the value.
    std::string_view value = line.substr(linePrefix.size());
    if (value.ends_with('\r')) value.remove_suffix(1);
    if (isWellFormed(value)) found = std::string(value);
  });
  return found;
}

std::string SDPOfferTie::without(std::string_view sdp) {
  std::string out;
  out.reserve(sdp.size());
  forEachLine(sdp, separatorOf(sdp), [&](std::string_view line, std::string_view end) {
    if (isTieLine(line)) return;
    out.append(line);
    out.append(end);
  });
  return out;
}

std::string SDPOfferTie::with(std::string_view sdp, std::string_view value) {
  // Checked before any text is built; a line break in the value would otherwise add lines to the
  // description.
  if (!isWellFormed(value)) throw std::invalid_argument("an offer tie of the wrong form");
  const std::string_view separator = separatorOf(sdp);
  std::string tieLine = std::string(linePrefix) + std::string(value);
  std::string out;
  out.reserve(sdp.size() + tieLine.size() + separator.size());
  bool placed = false;
  std::string_view lastEnd = separator;
  forEachLine(sdp, separator, [&](std::string_view line, std::string_view end) {
    // Old ties are dropped during the copy, so the result holds exactly one.
    if (isTieLine(line)) return;
    if (!placed && line.starts_with("m=")) {
      out.append(tieLine).append(separator);
      placed = true;
    }
    out.append(line);
    out.append(end);
    // Tracks the last line kept, not the last one read, since a dropped tie line may have been the
    // one without a separator.
    lastEnd = end;
  });
  if (!placed) {
    // A last line without its separator gets one before the tie.
    if (!out.empty() && lastEnd.empty()) out.append(separator);
    out.append(tieLine).append(separator);
  }
  return out;
}

}  // namespace farhand
