/*
 * Builds the error value of a failed REST call, either from the service's JSON envelope or from
 * the texts kept here. decode() tries the envelope first and ends in unreadableErrorBody() when it
 * does not fit, so its caller gets an error whatever the body holds. The factories for failures
 * without a usable answer go through transport(), which leaves the status and retry-after absent.
 */
#include "FarHandCore/Account/APIError.h"

#include "FarHandCore/Account/AnswerMembers.h"
#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Protocol/WireJson.h"

namespace farhand {

namespace {

constexpr const char *somethingUnexpected = "Tamberlowen sent back something unexpected. Try again in a moment.";

}  // namespace

APIError APIError::decode(int status, std::span<const char> body, std::optional<std::int64_t> retryAfterHeader) {
  const auto envelope = WireJson::parse(std::string_view(body.data(), body.size()));
  if (envelope && envelope->is_object()) {
    const auto error = envelope->find("error");
    if (error != envelope->end()) {
      AnswerMembers members(*error);
      auto code = members.requiredText("code");
      auto message = members.requiredText("message");
      auto requestId = members.optionalText("requestId");
      auto reason = members.optionalText("reason");
      const auto retryAfterSec = members.optionalInteger("retryAfterSec");
      if (members.ok()) {
        // The body's retryAfterSec wins over the header, and presence decides, not value: a body
        // with 0 and a header of 30 gives 0. An unknown code does not fail the decoding, since
        // fromWire() keeps it as `other`.
        return APIError(APIErrorCode::fromWire(code), std::move(message), std::move(requestId), std::move(reason),
                        retryAfterSec ? retryAfterSec : retryAfterHeader, status);
      }
    }
  }
  // Reached when the body does not parse, is not an object, has no "error", or has members that
  // fail the check.
  return unreadableErrorBody(status, retryAfterHeader);
}

APIError APIError::transport(std::string message) {
  return APIError(APIErrorCode::Kind::transport, std::move(message));
}

APIError APIError::invalidPath(std::string_view path, std::string_view baseURL) {
  // Both wordings are the technical one: this only happens through a fault of the program.
  return transport("'" + std::string(path) + "' is not a valid path on " + std::string(baseURL) + ".");
}

// The host and the system's description appear only in the technical wording, where an empty host
// becomes "the server".
APIError APIError::unreachable(std::string_view host, std::string_view systemDescription) {
  if (!FHLog::enabled()) return transport("Could not reach Tamberlowen. Check this computer\u2019s internet connection.");
  return transport("Could not reach " + (host.empty() ? std::string("the server") : std::string(host)) + ": " +
                   std::string(systemDescription));
}

APIError APIError::notHTTPResponse() {
  return transport(FHLog::enabled() ? "The server's answer was not an HTTP response." : somethingUnexpected);
}

APIError APIError::unreadableAnswer(std::string_view path) {
  if (!FHLog::enabled()) return transport(somethingUnexpected);
  return transport("The server's answer to " + std::string(path) + " was not in the expected shape.");
}

// Calls the constructor directly because transport() would drop the status and the retry-after.
APIError APIError::unreadableErrorBody(int status, std::optional<std::int64_t> retryAfterHeader) {
  std::string message = FHLog::enabled() ? "The server returned HTTP " + std::to_string(status) +
                                               " with a body this app does not understand."
                                         : "Tamberlowen could not be reached properly. Try again in a moment.";
  return APIError(APIErrorCode::Kind::transport, std::move(message), std::nullopt, std::nullopt, retryAfterHeader,
                  status);
}

}  // namespace farhand
