/*
 * Reads JSON members one by one for the answer decoders. A mismatch clears a flag that no later
 * read sets again, and the reader returns an empty, zero or false value instead of throwing. A
 * decoder can therefore read all its members straight through, but must test ok() before it uses
 * them. The JSON value is held by reference and has to outlive the reader.
 */
#include "FarHandCore/Account/AnswerMembers.h"

#include <limits>

namespace farhand {

const nlohmann::json *AnswerMembers::member(const char *key) const {
  if (!value_.is_object()) return nullptr;
  const auto found = value_.find(key);
  // Null counts as absent here, which makes required readers fail and optional ones give none.
  if (found == value_.end() || found->is_null()) return nullptr;
  return &*found;
}

std::optional<std::int64_t> AnswerMembers::integer(const nlohmann::json &value) {
  // Tested first because is_number_integer also holds for unsigned values: 9223372036854775808
  // would pass there and turn negative on conversion, while here it gives none.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::string AnswerMembers::requiredText(const char *key) {
  const auto *found = member(key);
  if (found == nullptr || !found->is_string()) {
    ok_ = false;
    return {};
  }
  return found->get<std::string>();
}

std::optional<std::string> AnswerMembers::optionalText(const char *key) {
  const auto *found = member(key);
  if (found == nullptr) return std::nullopt;
  if (!found->is_string()) {
    ok_ = false;
    return std::nullopt;
  }
  return found->get<std::string>();
}

std::int64_t AnswerMembers::requiredInteger(const char *key) {
  const auto *found = member(key);
  const auto number = found != nullptr ? integer(*found) : std::nullopt;
  if (!number) ok_ = false;
  return number.value_or(0);
}

std::optional<std::int64_t> AnswerMembers::optionalInteger(const char *key) {
  const auto *found = member(key);
  if (found == nullptr) return std::nullopt;
  const auto number = integer(*found);
  if (!number) ok_ = false;
  return number;
}

bool AnswerMembers::requiredBool(const char *key) {
  const auto *found = member(key);
  if (found == nullptr || !found->is_boolean()) {
    ok_ = false;
    return false;
  }
  return found->get<bool>();
}

}  // namespace farhand
