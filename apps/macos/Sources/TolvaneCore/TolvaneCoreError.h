// The one error the wrapper raises for anything the shared core refuses or answers badly.
//
// Its description (what(), description()) is the message. The only kind the core gives is
// "authentication": a failed key confirmation of the access-code exchange.
#pragma once

#include <exception>
#include <optional>
#include <ostream>
#include <string>

namespace TolvaneCore {

class TolvaneCoreError : public std::exception {
 public:
  explicit TolvaneCoreError(std::string message, std::optional<std::string> kind = std::nullopt);

  const std::string &message() const noexcept { return message_; }
  const std::optional<std::string> &kind() const noexcept { return kind_; }
  // True exactly when kind is "authentication".
  bool isAuthenticationFailure() const noexcept;

  const std::string &description() const noexcept { return message_; }
  const char *what() const noexcept override { return message_.c_str(); }

  friend bool operator==(const TolvaneCoreError &a, const TolvaneCoreError &b) {
    return a.message_ == b.message_ && a.kind_ == b.kind_;
  }
  friend std::ostream &operator<<(std::ostream &out, const TolvaneCoreError &error) { return out << error.message_; }

 private:
  std::string message_;
  std::optional<std::string> kind_;
};

}  // namespace TolvaneCore
