// The error of the frame layer. It is also how the service's error reports, and a few failures the
// installation raises in the same form, travel through the system.
//
// A plain value; any thread. description() is the user text of each case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace farhand {

class WireError {
 public:
  enum class Kind { unsupportedVersion, badPayload, protocolError, notJSONObject, missingType };

  static WireError unsupportedVersion(std::int64_t version);
  static WireError badPayload(std::string text);
  // retryAfterSec 0 means none.
  static WireError protocolError(std::string code, std::string message, std::int64_t retryAfterSec = 0,
                                 std::optional<std::string> reason = std::nullopt);
  static WireError notJSONObject();
  static WireError missingType();

  Kind kind() const { return kind_; }
  std::string description() const;

  // The version an unsupportedVersion carries (0 for every other case).
  std::int64_t version() const { return version_; }
  // The text a badPayload carries (empty for every other case).
  const std::string &badPayloadText() const { return text_; }

  // Present only for protocolError.
  std::optional<std::string> serverCode() const;
  std::optional<std::string> serverMessage() const;
  // Present only for a protocolError whose retry-after is at least 1 s.
  std::optional<std::int64_t> retryAfterSec() const;
  // Present only for a protocolError that carries a reason.
  std::optional<std::string> reason() const;

  bool operator==(const WireError &other) const = default;

 private:
  explicit WireError(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::int64_t version_ = 0;
  std::string text_;     // badPayload text, or the protocol error's code
  std::string message_;  // protocol error's message
  std::int64_t retryAfter_ = 0;
  std::optional<std::string> reason_;
};

}  // namespace farhand
