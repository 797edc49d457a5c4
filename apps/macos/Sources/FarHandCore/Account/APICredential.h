// How a REST request authenticates: with the device token ("Authorization: Bearer <token>") or not
// at all. The token is a secret: a credential has no printed form. Plain value.
#pragma once

#include <optional>
#include <string>

namespace farhand {

class APICredential {
 public:
  static APICredential none() { return APICredential(std::nullopt); }
  static APICredential deviceToken(std::string token) { return APICredential(std::move(token)); }

  // The token of a deviceToken credential.
  const std::optional<std::string> &token() const { return token_; }
  // "Bearer " + the token; none for `none`.
  std::optional<std::string> authorizationValue() const {
    if (!token_) return std::nullopt;
    return "Bearer " + *token_;
  }

  friend bool operator==(const APICredential &, const APICredential &) = default;

 private:
  explicit APICredential(std::optional<std::string> token) : token_(std::move(token)) {}

  std::optional<std::string> token_;
};

}  // namespace farhand
