/*
 * Edits and reads session descriptions as lists of lines that are views into the caller's text. A
 * rewrite picks the separator, splits, changes the lines it needs and joins with the same
 * separator, so untouched lines keep their bytes. The codec reordering first gathers payload type
 * tables from the video section and then regroups the numbers on its media line, while the level
 * change edits format lines in place. The readers share the same splitting and token helpers. No
 * state is kept between calls.
 */
#include "FarHandCore/Transport/SDPCodecPreference.h"

#include <cstdio>
#include <map>

namespace farhand {
namespace {

constexpr std::string_view videoLinePrefix = "m=video ";
constexpr std::string_view mediaLinePrefix = "m=";
constexpr std::string_view rtpmapPrefix = "a=rtpmap:";
constexpr std::string_view fmtpPrefix = "a=fmtp:";
constexpr std::string_view aptKey = "apt=";
constexpr std::string_view profileLevelIDKey = "profile-level-id=";
// Three bytes in hexadecimal: profile, constraint flags and level, so the level is the last two
// digits.
constexpr std::size_t profileLevelIDLength = 6;

std::string_view separatorOf(std::string_view text) {
  return text.find("\r\n") != std::string_view::npos ? std::string_view("\r\n") : std::string_view("\n");
}

// Every piece between separators, empty ones included; joining them back gives the text.
std::vector<std::string_view> splitLines(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // A text that ends in the separator yields a final empty piece; without it joinLines() would
  // lose the last line end.
  while (true) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + separator.size();
  }
}

// Takes views or owned strings, since one rewrite swaps a single view and the other edits whole
// lines.
template <typename Line>
std::string joinLines(const std::vector<Line> &lines, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += separator;
    joined += lines[i];
  }
  return joined;
}

// The pieces of a text cut at `delimiter`, empty pieces dropped.
std::vector<std::string_view> cutDroppingEmpty(std::string_view text, char delimiter) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // When no delimiter is left, end becomes the text's size and start one more than that, which
  // ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find(delimiter, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// Only U+0020 separates tokens; tabs stay inside them.
std::vector<std::string_view> spaceTokens(std::string_view text) { return cutDroppingEmpty(text, ' '); }

// Leading spaces skipped, the first token up to the next space, then everything after that one
// space (which may begin with further spaces). Gives zero, one or two pieces.
std::vector<std::string_view> splitOnceAtSpace(std::string_view text) {
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  const std::size_t space = text.find(' ', start);
  if (space == std::string_view::npos) return {text.substr(start)};
  // A token followed by one space and nothing else gives one piece, so callers that need two skip
  // such a line.
  const std::string_view rest = text.substr(space + 1);
  if (rest.empty()) return {text.substr(start, space - start)};
  return {text.substr(start, space - start), rest};
}

// Codec names are ASCII tokens; other bytes are compared as they are.
std::string asciiLower(std::string_view text) {
  std::string lower(text);
  for (char &c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// substr() clamps the length, so a text shorter than the prefix compares unequal instead of
// throwing.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::optional<std::size_t> videoLineIndex(const std::vector<std::string_view> &lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (startsWith(lines[i], videoLinePrefix)) return i;
  }
  return std::nullopt;
}

// The byte length of the first `count` Unicode scalar values of `text` (UTF-8), or all of it when
// it holds fewer; `complete` tells which.
std::size_t scalarPrefixLength(std::string_view text, std::size_t count, bool &complete) {
  std::size_t position = 0;
  std::size_t seen = 0;
  while (position < text.size() && seen < count) {
    // One lead byte is taken, then all continuation bytes (binary 10xxxxxx) after it, so a cut
    // never falls inside a character of valid UTF-8.
    ++position;
    while (position < text.size() && (static_cast<unsigned char>(text[position]) & 0xC0) == 0x80)
      ++position;
    ++seen;
  }
  complete = seen == count;
  return position;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value after the first "profile-level-id=" of a line: up to six characters.
std::optional<std::string_view> profileLevelIDValue(std::string_view line, bool &complete) {
  const std::size_t key = line.find(profileLevelIDKey);
  if (key == std::string_view::npos) return std::nullopt;
  // The result is a view into `line` and dangles once that line is changed. `complete` is written
  // only when the key was found.
  const std::string_view after = line.substr(key + profileLevelIDKey.size());
  return after.substr(0, scalarPrefixLength(after, profileLevelIDLength, complete));
}

// Scanning resumes after each match in the source, so inserted text is never searched again.
// `from` must not be empty, or the search would not advance.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string result;
  std::size_t start = 0;
  while (true) {
    const std::size_t found = text.find(from, start);
    if (found == std::string_view::npos) break;
    result.append(text.substr(start, found - start));
    result.append(to);
    start = found + from.size();
  }
  result.append(text.substr(start));
  return result;
}

}  // namespace

std::string SDPCodecPreference::preferH264(std::string_view sdp) { return preferCodec(h264Name, sdp); }

std::string SDPCodecPreference::preferCodec(std::string_view codecName, std::string_view sdp) {
  const std::string_view separator = separatorOf(sdp);
  const std::vector<std::string_view> lines = splitLines(sdp, separator);
  const std::optional<std::size_t> videoIndex = videoLineIndex(lines);
  if (!videoIndex) return std::string(sdp);

  // Payload type → encoding name, and retransmission payload type → the type it repairs, from the
  // video section only. A later line replaces an earlier entry.
  std::map<std::string_view, std::string_view> codecs;
  // Keys and values in both maps are views into `sdp`, which has to outlive them.
  std::map<std::string_view, std::string_view> retransmissions;
  // The next media line ends the section. Payload numbers may be reused in other sections, so
  // reading on could attach the wrong codec to a number.
  for (std::size_t i = *videoIndex + 1; i < lines.size() && !startsWith(lines[i], mediaLinePrefix); ++i) {
    const std::string_view line = lines[i];
    if (startsWith(line, rtpmapPrefix)) {
      const auto pieces = splitOnceAtSpace(line.substr(rtpmapPrefix.size()));
      if (pieces.size() != 2) continue;
      const auto encoding = cutDroppingEmpty(pieces[1], '/');
      // For "96 H264/90000" this stores 96 with "H264"; the clock rate is dropped.
      codecs[pieces[0]] = encoding.empty() ? std::string_view() : encoding.front();
    } else if (startsWith(line, fmtpPrefix) && line.find(aptKey) != std::string_view::npos) {
      const auto pieces = splitOnceAtSpace(line.substr(fmtpPrefix.size()));
      if (pieces.size() != 2) continue;
      // Parameters are not trimmed: "; apt=96" is not an apt parameter.
      for (const std::string_view parameter : cutDroppingEmpty(pieces[1], ';')) {
        // For "97 apt=96" this stores 97 with 96, which later lets 97 follow 96 to the front.
        if (startsWith(parameter, aptKey)) retransmissions[pieces[0]] = parameter.substr(aptKey.size());
      }
    }
  }

  const std::vector<std::string_view> tokens = spaceTokens(lines[*videoIndex]);
  // The first three tokens are "m=video", the port and the protocol, so a line with fewer than
  // four lists no payload type to move.
  if (tokens.size() < 4) return std::string(sdp);

  const std::string target = asciiLower(codecName);
  const auto isTarget = [&](std::string_view payloadType) {
    const auto codec = codecs.find(payloadType);
    return codec != codecs.end() && asciiLower(codec->second) == target;
  };
  std::vector<std::string_view> preferred;
  std::vector<std::string_view> others;
  for (std::size_t i = 3; i < tokens.size(); ++i) {
    const std::string_view payloadType = tokens[i];
    bool prefer = isTarget(payloadType);
    if (!prefer) {
      // A retransmission type moves only if its own codec is rtx and the type it repairs is the
      // target. With 96 as VP8, 97 as rtx for 96, 98 as H264 and 99 as rtx for 98, the order 96 97
      // 98 99 becomes 98 99 96 97.
      const auto codec = codecs.find(payloadType);
      const auto repaired = retransmissions.find(payloadType);
      prefer = codec != codecs.end() && asciiLower(codec->second) == "rtx" && repaired != retransmissions.end() &&
               isTarget(repaired->second);
    }
    (prefer ? preferred : others).push_back(payloadType);
  }
  // With one group empty the order could not change, and returning here also keeps the line's
  // original spacing.
  if (preferred.empty() || others.empty()) return std::string(sdp);

  std::string videoLine;
  const auto append = [&](std::string_view token) {
    if (!videoLine.empty()) videoLine += ' ';
    videoLine += token;
  };
  for (std::size_t i = 0; i < 3; ++i)
    append(tokens[i]);
  for (const std::string_view token : preferred)
    append(token);
  for (const std::string_view token : others)
    append(token);

  // The new list refers to `videoLine` by view, so that string must stay alive and unmodified
  // until the join below has copied it.
  std::vector<std::string_view> rewritten = lines;
  rewritten[*videoIndex] = videoLine;
  return joinLines(rewritten, separator);
}

std::string SDPCodecPreference::raiseH264Level(std::string_view sdp, std::uint8_t level) {
  const std::string_view separator = separatorOf(sdp);
  const std::vector<std::string_view> lines = splitLines(sdp, separator);
  // Two digits and the terminating zero; a one-byte level never needs more than two hexadecimal
  // digits.
  char levelText[3];
  std::snprintf(levelText, sizeof levelText, "%02x", static_cast<unsigned>(level));

  std::vector<std::string> rewritten(lines.begin(), lines.end());
  bool changed = false;
  for (std::string &line : rewritten) {
    if (!startsWith(line, fmtpPrefix)) continue;
    bool complete = false;
    const std::optional<std::string_view> value = profileLevelIDValue(line, complete);
    // A value cut short by the end of the line has no reliable level digits and is left as it is.
    // A complete one has at least six bytes, so the indexing below stays in range.
    if (!value || !complete) continue;
    // Hexadecimal digits are ASCII, so the last two characters are the last two bytes.
    const int high = hexDigit((*value)[value->size() - 2]);
    const int low = hexDigit((*value)[value->size() - 1]);
    // Levels are only raised, never lowered. With level 52, "42e01f" ends in 0x1f, which is 31,
    // and becomes "42e034"; a value ending in "34" or higher stays.
    if (high < 0 || low < 0 || high * 16 + low >= level) continue;
    // Both parameters are copied into owned strings before `line` is assigned, because `value`
    // points into it.
    const std::string oldParameter = std::string(profileLevelIDKey) + std::string(*value);
    const std::string newParameter =
        std::string(profileLevelIDKey) + std::string(value->substr(0, value->size() - 2)) + levelText;
    line = replaceAll(line, oldParameter, newParameter);
    changed = true;
  }
  // Without a change the input is returned directly, so callers can compare the texts to see
  // whether anything was rewritten.
  return changed ? joinLines(rewritten, separator) : std::string(sdp);
}

std::vector<std::string> SDPCodecPreference::videoPayloadOrder(std::string_view sdp) {
  const std::vector<std::string_view> lines = splitLines(sdp, separatorOf(sdp));
  const std::optional<std::size_t> videoIndex = videoLineIndex(lines);
  if (!videoIndex) return {};
  const std::vector<std::string_view> tokens = spaceTokens(lines[*videoIndex]);
  // Besides meaning that no payload type is listed, this keeps the iterator offset of three within
  // the tokens.
  if (tokens.size() <= 3) return {};
  return {tokens.begin() + 3, tokens.end()};
}

std::optional<std::string> SDPCodecPreference::firstVideoCodecName(std::string_view sdp) {
  const std::vector<std::string> order = videoPayloadOrder(sdp);
  if (order.empty()) return std::nullopt;
  // The trailing space makes the match exact: payload type 9 does not match a line for 96.
  const std::string prefix = std::string(rtpmapPrefix) + order.front() + " ";
  for (const std::string_view line : splitLines(sdp, separatorOf(sdp))) {
    if (!startsWith(line, prefix)) continue;
    const auto pieces = cutDroppingEmpty(line.substr(prefix.size()), '/');
    // The first matching line decides; when it holds no name, later lines are not tried.
    if (pieces.empty()) return std::nullopt;
    return std::string(pieces.front());
  }
  return std::nullopt;
}

std::vector<std::string> SDPCodecPreference::h264ProfileLevelIDs(std::string_view sdp) {
  std::vector<std::string> values;
  for (const std::string_view line : splitLines(sdp, separatorOf(sdp))) {
    if (!startsWith(line, fmtpPrefix)) continue;
    bool complete = false;
    // Short values are listed too, although raiseH264Level() skips them, so the output shows what
    // the text really contains.
    if (const auto value = profileLevelIDValue(line, complete)) values.emplace_back(*value);
  }
  return values;
}

}  // namespace farhand
