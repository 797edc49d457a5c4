// The one failure of every REST call: the service's own error read from the envelope of a non-2xx
// answer, or a failure of the client itself with the code `transport`.
//
// The envelope is {"error": {"code", "message", "requestId"?, "reason"?, "retryAfterSec"?}}; an
// optional member that is null counts as absent and other members are ignored. decode() never
// fails: a body that is not the envelope becomes a `transport` error that still carries the HTTP
// status and the header's retry-after. The client's own texts have a plain wording for users and a
// technical one when diagnostics are on (FHLog::enabled(), read when the error is made).
// what() is the message, the sentence shown to the user. Equality covers all six fields.
// Plain value; any thread.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "FarHandCore/Account/APIErrorCode.h"

namespace farhand {

class APIError : public std::exception {
 public:
  APIError(APIErrorCode code, std::string message, std::optional<std::string> requestId = std::nullopt,
           std::optional<std::string> reason = std::nullopt, std::optional<std::int64_t> retryAfterSec = std::nullopt,
           std::optional<int> httpStatus = std::nullopt)
      : code(std::move(code)),
        message(std::move(message)),
        requestId(std::move(requestId)),
        reason(std::move(reason)),
        retryAfterSec(retryAfterSec),
        httpStatus(httpStatus) {}

  APIErrorCode code;
  // The sentence for the user: the service's message or one of the client's texts.
  std::string message;
  // The service's identifier of the failed request.
  std::optional<std::string> requestId;
  // The service's finer reason ("unlinked" and "revoked" matter with `forbidden`).
  std::optional<std::string> reason;
  // Seconds the service asks the client to wait.
  std::optional<std::int64_t> retryAfterSec;
  // The status of the answer; absent when no answer was read.
  std::optional<int> httpStatus;

  const char *what() const noexcept override { return message.c_str(); }

  friend bool operator==(const APIError &a, const APIError &b) {
    return a.code == b.code && a.message == b.message && a.requestId == b.requestId && a.reason == b.reason &&
           a.retryAfterSec == b.retryAfterSec && a.httpStatus == b.httpStatus;
  }

  // The error of a non-2xx answer with this status, body and "Retry-After" value.
  static APIError decode(int status, std::span<const char> body, std::optional<std::int64_t> retryAfterHeader);
  // A `transport` error with the message and no optional field.
  static APIError transport(std::string message);

  // The client's own failures.
  static APIError invalidPath(std::string_view path, std::string_view baseURL);
  static APIError unreachable(std::string_view host, std::string_view systemDescription);
  static APIError notHTTPResponse();
  static APIError unreadableAnswer(std::string_view path);
  static APIError unreadableErrorBody(int status, std::optional<std::int64_t> retryAfterHeader);
};

}  // namespace farhand
