// Reads the fields of a statistics digest back from its JSON object: every key is required and
// must hold its field's JSON type (a text, a boolean, a number; an integer field takes a number
// with no fraction that fits in 64 bits). The first failure sticks. Used by the digests only.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

namespace farhand {

class StatisticsJsonReader {
 public:
  explicit StatisticsJsonReader(const nlohmann::json &json) : json_(json), ok_(json.is_object()) {}

  void read(const char *key, std::string &field) {
    if (const nlohmann::json *value = find(key); value && value->is_string()) {
      field = value->get<std::string>();
    } else {
      ok_ = false;
    }
  }
  void read(const char *key, bool &field) {
    if (const nlohmann::json *value = find(key); value && value->is_boolean()) {
      field = value->get<bool>();
    } else {
      ok_ = false;
    }
  }
  void read(const char *key, double &field) {
    if (const nlohmann::json *value = find(key); value && value->is_number()) {
      field = value->get<double>();
    } else {
      ok_ = false;
    }
  }
  void read(const char *key, std::int64_t &field) {
    const nlohmann::json *value = find(key);
    if (value && value->is_number_unsigned()) {
      const auto number = value->get<std::uint64_t>();
      if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        field = static_cast<std::int64_t>(number);
        return;
      }
    } else if (value && value->is_number_integer()) {
      field = value->get<std::int64_t>();
      return;
    } else if (value && value->is_number_float()) {
      const double number = value->get<double>();
      if (std::trunc(number) == number && number >= -9223372036854775808.0 && number < 9223372036854775808.0) {
        field = static_cast<std::int64_t>(number);
        return;
      }
    }
    ok_ = false;
  }

  bool ok() const { return ok_; }

 private:
  const nlohmann::json *find(const char *key) const {
    if (!ok_) return nullptr;
    const auto found = json_.find(key);
    return found == json_.end() ? nullptr : &*found;
  }

  const nlohmann::json &json_;
  bool ok_;
};

}  // namespace farhand
