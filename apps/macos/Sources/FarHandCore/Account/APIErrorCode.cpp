/*
 * Maps the service's code names to kinds and back through one table, so both directions agree.
 */
#include "FarHandCore/Account/APIErrorCode.h"

#include <array>
#include <utility>

namespace farhand {

namespace {

using Kind = APIErrorCode::Kind;

// Keep the count equal to the rows: a spare entry would have an empty name, and an empty wire text
// would then read as badRequest.
constexpr std::array<std::pair<Kind, std::string_view>, 10> serviceCodes = {{
    {Kind::badRequest, "bad_request"},
    {Kind::unauthenticated, "unauthenticated"},
    {Kind::forbidden, "forbidden"},
    {Kind::notFound, "not_found"},
    {Kind::conflict, "conflict"},
    {Kind::idempotencyConflict, "idempotency_conflict"},
    {Kind::rateLimited, "rate_limited"},
    {Kind::unsupportedVersion, "unsupported_version"},
    {Kind::serverFault, "internal"},
    {Kind::unavailable, "unavailable"},
}};

}  // namespace

APIErrorCode APIErrorCode::fromWire(std::string_view wire) {
  for (const auto &[kind, name] : serviceCodes) {
    if (name == wire) return APIErrorCode(kind);
  }
  return other(std::string(wire));
}

APIErrorCode APIErrorCode::other(std::string name) { return APIErrorCode(Kind::other, std::move(name)); }

std::string APIErrorCode::wire() const {
  // Empty when the code was made from the bare kind.
  if (kind_ == Kind::other) return name_;
  if (kind_ == Kind::transport) return "transport";
  for (const auto &[kind, name] : serviceCodes) {
    if (kind == kind_) return std::string(name);
  }
  // Reached only if a kind is added without a row in the table.
  return {};
}

}  // namespace farhand
