// Reads the members of one JSON object from a service answer, remembering whether every member
// read so far had the shape asked for.
//
// A required member that is absent, null or of another JSON type, an optional member of another
// JSON type, and an integer that is a fraction or does not fit in 64 signed bits all make ok()
// false; an absent or null optional member gives none. A value that is not an object is never ok.
// Used by the decoders of the answer records; pure.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace farhand {

class AnswerMembers {
 public:
  explicit AnswerMembers(const nlohmann::json &value) : value_(value), ok_(value.is_object()) {}

  bool ok() const { return ok_; }

  std::string requiredText(const char *key);
  std::optional<std::string> optionalText(const char *key);
  std::int64_t requiredInteger(const char *key);
  std::optional<std::int64_t> optionalInteger(const char *key);
  bool requiredBool(const char *key);

 private:
  // The member when present and not null.
  const nlohmann::json *member(const char *key) const;
  static std::optional<std::int64_t> integer(const nlohmann::json &value);

  const nlohmann::json &value_;
  bool ok_;
};

}  // namespace farhand
