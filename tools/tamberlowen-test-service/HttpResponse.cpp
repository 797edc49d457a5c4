/*
 * Builds the service's answers as plain values, each builder setting a status, a body and the one
 * header that belongs to them. error() takes its status from statusForCode() and its body form
 * from json(), so a code's status is decided in one table. The only state kept between calls is
 * the counter behind the request IDs.
 */
#include "HttpResponse.h"

#include <atomic>
#include <map>

namespace farhand::testservice {

HttpResponse HttpResponse::json(int status, const nlohmann::json &body) {
  // Text that is not UTF-8 (a request's path or header echoed back) is sent with U+FFFD in its place.
  return HttpResponse{status, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                      {{"Content-Type", "application/json; charset=utf-8"}}};
}

int HttpResponse::statusForCode(const std::string &code) {
  static const std::map<std::string, int> statuses = {
      {"bad_request", 400}, {"unauthenticated", 401},      {"forbidden", 403},    {"not_found", 404},
      {"conflict", 409},    {"idempotency_conflict", 409}, {"rate_limited", 429}, {"unsupported_version", 426},
      {"request_timeout", 408},
      {"internal", 500},    {"unavailable", 503},
  };
  const auto found = statuses.find(code);
  // A code the table lacks still gives a valid answer: "expired" would go out as 400 with its own
  // code in the body.
  return found == statuses.end() ? 400 : found->second;
}

HttpResponse HttpResponse::error(const std::string &code, const std::string &message,
                                 const std::optional<std::string> &reason, std::optional<long long> retryAfterSec) {
  // Atomic, so two threads cannot draw the same number; the first error of a process is "req-1".
  static std::atomic<long long> requestCounter{0};
  nlohmann::json inner = {{"code", code}, {"message", message}, {"requestId", "req-" + std::to_string(++requestCounter)}};
  if (reason) inner["reason"] = *reason;
  if (retryAfterSec) inner["retryAfterSec"] = *retryAfterSec;
  return json(statusForCode(code), nlohmann::json{{"error", inner}});
}

HttpResponse HttpResponse::html(int status, const std::string &body) {
  // `body` goes in as markup, unescaped, so callers must escape any text they quote.
  return HttpResponse{status, "<!doctype html>\n<html><head><meta charset=\"utf-8\"></head><body>\n" + body +
                                  "</body></html>\n",
                      {{"Content-Type", "text/html; charset=utf-8"}}};
}

HttpResponse HttpResponse::redirect(const std::string &location) {
  return HttpResponse{302, "", {{"Location", location}}};
}

}  // namespace farhand::testservice
