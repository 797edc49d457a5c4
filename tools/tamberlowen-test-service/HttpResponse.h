// One HTTP answer of the loopback test service, and the service's JSON and error-envelope forms.
//
// Plain value. The front door adds Content-Length and "Connection: close"; everything else in
// `headers` is sent as given, in order.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace farhand::testservice {

struct HttpResponse {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;

  // A JSON body with its content type; bytes that are not UTF-8 in its strings become U+FFFD.
  static HttpResponse json(int status, const nlohmann::json &body);
  // The service's error envelope: {"error":{"code","message","requestId"[,"reason"][,"retryAfterSec"]}}
  // with the status the service uses for the code (bad_request 400, unauthenticated 401,
  // forbidden 403, not_found 404, request_timeout 408, conflict and idempotency_conflict 409,
  // rate_limited 429, internal 500, unavailable 503; any other code 400).
  static HttpResponse error(const std::string &code, const std::string &message,
                            const std::optional<std::string> &reason = std::nullopt,
                            std::optional<long long> retryAfterSec = std::nullopt);
  static int statusForCode(const std::string &code);
  // A small page of HTML with its content type.
  static HttpResponse html(int status, const std::string &body);
  // 302 to `location`.
  static HttpResponse redirect(const std::string &location);
};

}  // namespace farhand::testservice
