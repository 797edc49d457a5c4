/*
 * Holds one statistics report as a type and a JSON object of values, with typed readers that give
 * nothing for a missing key or an unsuitable type instead of throwing. Reports travel as JSON
 * through toJson() and come back through listFromJson().
 */
#include "FarHandCore/Transport/StatisticsEntry.h"

#include <cmath>
#include <limits>

namespace farhand {

StatisticsEntry::StatisticsEntry(std::string entryType, const std::string &id, nlohmann::json entryValues)
    : type(std::move(entryType)), values(entryValues.is_object() ? std::move(entryValues) : nlohmann::json::object()) {
  // Written last, so the given id replaces any "id" already among the values.
  values["id"] = id;
}

std::optional<std::string> StatisticsEntry::text(const std::string &key) const {
  const auto found = values.find(key);
  if (found == values.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<double> StatisticsEntry::number(const std::string &key) const {
  const auto found = values.find(key);
  if (found == values.end()) return std::nullopt;
  // Booleans read as 1 or 0, which is also what lets flag() work through this method.
  if (found->is_boolean()) return found->get<bool>() ? 1.0 : 0.0;
  if (found->is_number()) return found->get<double>();
  return std::nullopt;
}

std::optional<std::int64_t> StatisticsEntry::integer(const std::string &key) const {
  const auto found = values.find(key);
  if (found == values.end()) return std::nullopt;
  if (found->is_boolean()) return found->get<bool>() ? 1 : 0;
  // Tested before the general integer case, which is true for unsigned values too; a value above
  // the signed maximum is held there instead of wrapping negative.
  if (found->is_number_unsigned()) {
    const auto value = found->get<std::uint64_t>();
    return value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(value);
  }
  if (found->is_number_integer()) return found->get<std::int64_t>();
  if (found->is_number_float()) {
    // Truncated; held to the 64-bit range so a huge or non-finite report cannot overflow.
    const double value = std::trunc(found->get<double>());
    if (std::isnan(value)) return 0;
    // As a double this literal rounds up to 2^63, one past the largest integer, so equality must
    // be caught as well before the cast.
    if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
  }
  return std::nullopt;
}

bool StatisticsEntry::flag(const std::string &key) const {
  const std::optional<double> value = number(key);
  return value && *value != 0;
}

nlohmann::json StatisticsEntry::toJson() const { return {{"type", type}, {"values", values}}; }

// All or nothing: a single malformed item rejects the whole list, while an empty array gives an
// empty list.
std::optional<std::vector<StatisticsEntry>> StatisticsEntry::listFromJson(const nlohmann::json &json) {
  if (!json.is_array()) return std::nullopt;
  std::vector<StatisticsEntry> entries;
  for (const nlohmann::json &item : json) {
    if (!item.is_object()) return std::nullopt;
    const auto type = item.find("type");
    const auto values = item.find("values");
    if (type == item.end() || !type->is_string() || values == item.end() || !values->is_object()) return std::nullopt;
    const auto id = values->find("id");
    if (id == values->end() || !id->is_string()) return std::nullopt;
    entries.emplace_back(type->get<std::string>(), id->get<std::string>(), *values);
  }
  return entries;
}

}  // namespace farhand
