// The identity of a build in self-update: the running application's build, a release's build and
// minimum system version, the build of the copy installed on disk and the running system's version
// are all build numbers, and every "newer", "same release" and "recent enough" decision compares them.
//
// One to four dot-separated decimal components. Two build numbers are equal when they are equal
// after padding the shorter one with zeros (1.2 == 1.2.0.0), and order component by component
// (1.10 is newer than 1.9). Equal numbers hash alike. Immutable value; any thread.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace farhand {

class BuildNumber {
 public:
  // The number a build text names, or none. Valid texts have 1 to 4 pieces separated by single
  // dots, each piece 1 to 9 ASCII digits (leading zeros allowed); anything else, including spaces,
  // signs and empty pieces, yields none.
  static std::optional<BuildNumber> parse(std::string_view text);

  // A system version: exactly [major, minor, patch].
  static BuildNumber fromSystemVersion(std::int64_t major, std::int64_t minor, std::int64_t patch);

  // The running system's version, from the kernel release (uname): its first three numbers, missing
  // ones counting as 0. Stands in for the operating-system version a release's minimum names.
  static BuildNumber runningSystem();

  // The running application's build: QCoreApplication::applicationVersion() when it parses (the
  // application entry sets it to the build number of this build); otherwise none.
  static std::optional<BuildNumber> running();

  // The greatest of the present numbers; among equal ones the first. None when none is present.
  static std::optional<BuildNumber> floor(std::initializer_list<std::optional<BuildNumber>> numbers);

  const std::vector<std::int64_t> &components() const { return components_; }
  // The components without trailing zeros, keeping at least one: [1, 0, 0] gives [1].
  std::vector<std::int64_t> canonical() const;
  // The canonical components joined with ".": 1.0.0 gives "1".
  std::string canonicalKey() const;
  // The stored components joined with ".", without leading zeros: "01.20" prints "1.20".
  std::string description() const;

  friend bool operator==(const BuildNumber &a, const BuildNumber &b) { return (a <=> b) == 0; }
  friend std::strong_ordering operator<=>(const BuildNumber &a, const BuildNumber &b);

 private:
  explicit BuildNumber(std::vector<std::int64_t> components) : components_(std::move(components)) {}

  std::vector<std::int64_t> components_;
};

}  // namespace farhand

template <>
struct std::hash<farhand::BuildNumber> {
  std::size_t operator()(const farhand::BuildNumber &number) const noexcept;
};
