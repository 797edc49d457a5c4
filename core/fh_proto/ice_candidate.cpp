/*
 * Checks candidate lines and addresses by cutting the text into views and testing each piece,
 * without copying characters or resolving anything. valid_ice_candidate splits the line at spaces,
 * then tests the fixed fields by position and the rest as pairs. The address checks share split,
 * and the numeric ones go through decimal_between, which bounds the digit count before it computes
 * a value. A piece that is empty, too long or holds a foreign character makes the whole text fail;
 * nothing is trimmed or repaired.
 */
#include "fh_proto/ice_candidate.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace fh_proto::relay {
namespace {

constexpr std::string_view kPrefix = "candidate:";
// The length of the prefix itself, so taking the substring after it is in range.
constexpr std::size_t kMinLength = 10;
constexpr std::size_t kMaxLength = 1024;
constexpr std::size_t kMinFields = 8;
// Eight fixed fields plus at most 16 extension pairs: 8 + 2 * 16 = 40.
constexpr std::size_t kMaxFields = 40;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_alnum(char c) { return is_digit(c) || is_lower(c) || (c >= 'A' && c <= 'Z'); }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// 1 to `max_length` bytes, each accepted by `allowed`.
template <typename Allowed>
bool token(std::string_view text, std::size_t max_length, Allowed allowed) {
  return !text.empty() && text.size() <= max_length && std::all_of(text.begin(), text.end(), allowed);
}

// Only `text` is folded, so `lower` must already be in lower case. The size test also keeps
// std::equal from reading past the end of `lower`.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() && std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

// Splits at every ':' (or other separator); empty parts are kept.
std::vector<std::string_view> split(std::string_view text, char separator, std::size_t max_parts) {
  // Stops after max_parts + 1 parts, which bounds the work and still lets the caller see that
  // there were too many. With a limit of 4, "1.2.3.4.5.6" gives five parts and drops the "6".
  // Empty text gives one empty part.
  std::vector<std::string_view> parts;
  while (parts.size() <= max_parts) {
    auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return parts;
}

// Groups of 1 to 4 hexadecimal digits separated by ':', the last of which may be a dotted IPv4
// address when `ipv4_tail_allowed` (it then counts as two groups). Returns the number of 16-bit
// groups, or none when a group is malformed.
std::optional<std::size_t> count_groups(std::string_view text, bool ipv4_tail_allowed) {
  // Nothing on one side of "::" is valid and counts as no groups, as before the gap in "::1".
  // Without this line split would return one empty part, which is refused as a group.
  if (text.empty()) return 0;
  auto groups = split(text, ':', 8);
  if (groups.size() > 8) return std::nullopt;
  std::size_t count = 0;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const bool last = i + 1 == groups.size();
    if (last && ipv4_tail_allowed && groups[i].find('.') != std::string_view::npos) {
      if (!valid_ipv4_address(groups[i])) return std::nullopt;
      count += 2;
    } else if (token(groups[i], 4, is_hex)) {
      count += 1;
    } else {
      return std::nullopt;
    }
  }
  return count;
}

bool valid_mdns_name(std::string_view text) {
  constexpr std::string_view kSuffix = ".local";
  // The hyphen positions of a UUID written as 8-4-4-4-12 digits, 36 characters in all.
  constexpr std::array<std::size_t, 4> kHyphens = {8, 13, 18, 23};
  if (text.size() != 36 + kSuffix.size() || !text.ends_with(kSuffix)) return false;
  for (std::size_t i = 0; i < 36; ++i) {
    const bool hyphen = std::find(kHyphens.begin(), kHyphens.end(), i) != kHyphens.end();
    if (hyphen ? text[i] != '-' : !is_hex(text[i])) return false;
  }
  return true;
}

bool foundation_char(char c) { return is_alnum(c) || c == '+' || c == '/'; }
bool extension_name_char(char c) { return is_lower(c) || is_digit(c) || c == '-'; }
bool extension_value_char(char c) {
  return is_alnum(c) || c == '+' || c == '-' || c == '.' || c == '/' || c == ':' || c == '=' || c == '_';
}

}  // namespace

bool decimal_between(std::string_view text, std::size_t max_digits, std::uint64_t min_value, std::uint64_t max_value) {
  // Nineteen digits reach at most 9,999,999,999,999,999,999, which is below 2^64, so the loop
  // cannot overflow. Leading zeros are accepted: "007" reads as 7.
  if (!token(text, std::min<std::size_t>(max_digits, 19), is_digit)) return false;
  std::uint64_t value = 0;
  for (char c : text)
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  return value >= min_value && value <= max_value;
}

bool valid_ipv4_address(std::string_view text) {
  auto parts = split(text, '.', 4);
  if (parts.size() != 4) return false;
  return std::all_of(parts.begin(), parts.end(), [](std::string_view part) {
    // Plain "0" passes, but "01" is refused because some readers take a leading zero as octal.
    return decimal_between(part, 3, 0, 255) && !(part.size() > 1 && part.front() == '0');
  });
}

bool valid_ipv6_address(std::string_view text) {
  const auto gap = text.find("::");
  if (gap == std::string_view::npos) {
    auto groups = count_groups(text, true);
    return groups && *groups == 8;
  }
  const std::string_view head = text.substr(0, gap);
  const std::string_view tail = text.substr(gap + 2);
  // Two gaps would leave their lengths ambiguous. In "a:::b" the tail is ":b", which passes this
  // test but fails in count_groups on its empty first group.
  if (tail.find("::") != std::string_view::npos) return false;
  // A dotted IPv4 part may only end the address, so it is refused before the gap.
  auto head_groups = count_groups(head, false);
  auto tail_groups = count_groups(tail, true);
  // "::" stands for at least one group of zeros.
  return head_groups && tail_groups && *head_groups + *tail_groups <= 7;
}

bool valid_candidate_address(std::string_view address) {
  return valid_ipv4_address(address) || valid_ipv6_address(address) || valid_mdns_name(address);
}

bool valid_ice_candidate(std::string_view candidate) {
  if (candidate.size() < kMinLength || candidate.size() > kMaxLength || !candidate.starts_with(kPrefix)) return false;
  auto fields = split(candidate.substr(kPrefix.size()), ' ', kMaxFields);
  // split returns at most 41 parts, enough to notice an overlong line. The even count guarantees
  // that each extension name in the loop below has a value after it.
  if (fields.size() < kMinFields || fields.size() > kMaxFields || fields.size() % 2 != 0) return false;

  // A doubled space yields an empty field, which fails whichever test it meets.
  if (!token(fields[0], 32, foundation_char)) return false;
  if (!decimal_between(fields[1], 3, 1, 256)) return false;
  if (!equals_ignoring_ascii_case(fields[2], "udp") && !equals_ignoring_ascii_case(fields[2], "tcp")) return false;
  // The priority may take the full unsigned 32-bit range.
  if (!decimal_between(fields[3], 10, 0, 4'294'967'295)) return false;
  if (!valid_candidate_address(fields[4])) return false;
  // Port 0 is accepted.
  if (!decimal_between(fields[5], 5, 0, 65'535)) return false;
  if (fields[6] != "typ") return false;
  if (fields[7] != "host" && fields[7] != "srflx" && fields[7] != "prflx" && fields[7] != "relay") return false;
  for (std::size_t i = kMinFields; i < fields.size(); i += 2) {
    if (!token(fields[i], 32, extension_name_char) || !token(fields[i + 1], 256, extension_value_char)) return false;
  }
  return true;
}

}  // namespace fh_proto::relay
