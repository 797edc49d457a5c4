// The judgement of one sign-in callback URL: accepted (with the sign-in code and the link nonce),
// not ours, no sign-in in progress, expired, nonce mismatch, or no code. Plain value; the code is
// a one-time secret and has no printed form.
#pragma once

#include <string>

namespace farhand {

struct LinkCallbackVerdict {
  enum class Kind { accepted, notOurs, noAttempt, expired, nonceMismatch, missingCode };

  static LinkCallbackVerdict accepted(std::string code, std::string nonce) {
    return LinkCallbackVerdict{Kind::accepted, std::move(code), std::move(nonce)};
  }
  static LinkCallbackVerdict of(Kind kind) { return LinkCallbackVerdict{kind, {}, {}}; }

  Kind kind;
  // accepted only.
  std::string code;
  std::string nonce;

  friend bool operator==(const LinkCallbackVerdict &, const LinkCallbackVerdict &) = default;
};

}  // namespace farhand
