// What went wrong in a call of the service's REST API: one of the ten codes the service sends,
// the client's own `transport`, or `other` for a name this client does not know.
//
// fromWire compares exactly (letter case counts) with the ten service names; any other text,
// "transport" included, becomes other(text), so a service can never make a client-side failure.
// Two `other` codes are equal when their names are; other("internal") is not serverFault.
// Plain value; any thread.
#pragma once

#include <string>
#include <string_view>

namespace farhand {

class APIErrorCode {
 public:
  enum class Kind {
    badRequest,
    unauthenticated,
    forbidden,
    notFound,
    conflict,
    idempotencyConflict,
    rateLimited,
    unsupportedVersion,
    serverFault,
    unavailable,
    transport,
    other,
  };

  // A code of that kind; `other` codes carry a name and are made with other().
  APIErrorCode(Kind kind) : kind_(kind) {}  // implicit: `APIError(Kind::transport, ...)` reads well

  static APIErrorCode fromWire(std::string_view wire);
  static APIErrorCode other(std::string name);

  Kind kind() const { return kind_; }
  // The wire name; for `other` the name itself.
  std::string wire() const;

  friend bool operator==(const APIErrorCode &, const APIErrorCode &) = default;

 private:
  APIErrorCode(Kind kind, std::string name) : kind_(kind), name_(std::move(name)) {}

  Kind kind_;
  std::string name_;  // only for `other`
};

}  // namespace farhand
