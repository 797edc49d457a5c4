// One object of a WebRTC statistics report, flattened: its type ("candidate-pair", "outbound-rtp",
// ...) and its values, a JSON object that always holds the object's "id".
//
// The WebRTC layer builds these on its own thread and hands the list to the main thread; the
// digests (ICEPathStatistics, VideoStatistics) read them. Plain value; any thread.
//
// Reading rules shared by the digests: a text counts only when the value is a JSON string; a
// number, an integer or a flag only when it is a JSON number or a JSON boolean (true reads as 1,
// false as 0, so that a boolean never silently reads as "absent"). Integers are truncated towards
// zero and held to the signed 64-bit range; a flag is true when its number is not 0.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace farhand {

struct StatisticsEntry {
  std::string type;
  nlohmann::json values = nlohmann::json::object();

  StatisticsEntry() = default;
  // `values` must be a JSON object (anything else is replaced by an empty one); "id" is set to
  // `id`, replacing any "id" it held.
  StatisticsEntry(std::string type, const std::string &id, nlohmann::json values);

  std::optional<std::string> text(const std::string &key) const;
  std::optional<double> number(const std::string &key) const;
  std::optional<std::int64_t> integer(const std::string &key) const;
  bool flag(const std::string &key) const;

  // The JSON form used by tools and fixtures: {"type": TEXT, "values": OBJECT}.
  nlohmann::json toJson() const;
  // Reads a list of entries in that form; none when the value is not a list of such objects or an
  // entry's values lack a text "id".
  static std::optional<std::vector<StatisticsEntry>> listFromJson(const nlohmann::json &json);

  bool operator==(const StatisticsEntry &) const = default;
};

}  // namespace farhand
