/*
 * Turns dotted version text into lists of integers, and orders, prints and hashes them. Build
 * texts enter through parse(), which refuses anything malformed, while the kernel release goes
 * through a lenient reader that keeps whatever leading numbers it finds. Comparison pads with
 * zeros and the hash works on the canonical form, so both treat 1.2 and 1.2.0 as one number; a
 * change to one needs the same change in the other, or lookups in hashed containers fail.
 */
#include "FarHandCore/Update/BuildNumber.h"

#include <sys/utsname.h>

#include <QCoreApplication>
#include <algorithm>

namespace farhand {

std::optional<BuildNumber> BuildNumber::parse(std::string_view text) {
  std::vector<std::int64_t> components;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view piece = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
    // Nine digits hold a value to 999999999, so the arithmetic below cannot overflow. A fifth
    // piece is refused before it is stored, and "1.2." is refused because its last piece is empty.
    if (piece.empty() || piece.size() > 9 || components.size() == 4) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : piece) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    components.push_back(value);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return BuildNumber(std::move(components));
}

BuildNumber BuildNumber::fromSystemVersion(std::int64_t major, std::int64_t minor, std::int64_t patch) {
  return BuildNumber({major, minor, patch});
}

BuildNumber BuildNumber::runningSystem() {
  std::int64_t parts[3] = {0, 0, 0};
  utsname name{};
  if (uname(&name) == 0) {
    // "6.1.0-18-amd64": the leading dotted numbers, up to three.
    const std::string_view release(name.release);
    std::size_t index = 0;
    for (int part = 0; part < 3 && index < release.size(); ++part) {
      std::int64_t value = 0;
      std::size_t digits = 0;
      // A run of more than nine digits is cut here; the next character is then a digit, not a dot,
      // so reading stops with the parts found so far.
      while (index < release.size() && release[index] >= '0' && release[index] <= '9' && digits < 9) {
        value = value * 10 + (release[index] - '0');
        ++index;
        ++digits;
      }
      if (digits == 0) break;
      parts[part] = value;
      if (index >= release.size() || release[index] != '.') break;
      ++index;
    }
  }
  return fromSystemVersion(parts[0], parts[1], parts[2]);
}

std::optional<BuildNumber> BuildNumber::running() {
  return parse(QCoreApplication::applicationVersion().toStdString());
}

std::optional<BuildNumber> BuildNumber::floor(std::initializer_list<std::optional<BuildNumber>> numbers) {
  std::optional<BuildNumber> greatest;
  for (const auto &number : numbers) {
    // The strict comparison keeps the earlier of two equal numbers, which may be written
    // differently: 1.2 followed by 1.2.0 gives 1.2.
    if (number && (!greatest || *greatest < *number)) greatest = number;
  }
  return greatest;
}

std::vector<std::int64_t> BuildNumber::canonical() const {
  std::vector<std::int64_t> result = components_;
  while (result.size() > 1 && result.back() == 0)
    result.pop_back();
  return result;
}

namespace {
std::string joined(const std::vector<std::int64_t> &components) {
  std::string text;
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i > 0) text += '.';
    text += std::to_string(components[i]);
  }
  return text;
}
}  // namespace

std::string BuildNumber::canonicalKey() const { return joined(canonical()); }

std::string BuildNumber::description() const { return joined(components_); }

std::strong_ordering operator<=>(const BuildNumber &a, const BuildNumber &b) {
  const std::size_t length = std::max(a.components_.size(), b.components_.size());
  for (std::size_t i = 0; i < length; ++i) {
    const std::int64_t left = i < a.components_.size() ? a.components_[i] : 0;
    const std::int64_t right = i < b.components_.size() ? b.components_[i] : 0;
    if (left != right) return left <=> right;
  }
  return std::strong_ordering::equal;
}

}  // namespace farhand

std::size_t std::hash<farhand::BuildNumber>::operator()(const farhand::BuildNumber &number) const noexcept {
  const auto canonical = number.canonical();
  std::size_t seed = std::hash<std::size_t>{}(canonical.size());
  for (const auto component : canonical) {
    // Mixing in the shifted seed makes the position of a component count, so 1.2 and 2.1 normally
    // hash apart.
    seed ^= std::hash<std::int64_t>{}(component) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  }
  return seed;
}
