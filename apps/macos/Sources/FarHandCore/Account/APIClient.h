// The one client of the service's REST API: JSON over HTTPS under the API origin, typed failures
// (APIError) and a bounded retry of the service's own faults.
//
// A client is a handle: copies share one immutable state, and every call keeps that state alive
// until it ends, so a caller may drop its client while a call is under way. Calls run on the
// thread of the session (the main thread: QNetworkAccessManager is not shared between threads);
// several may run at once. The client keeps nothing between calls and writes no log lines.
//
// Requests go to the base URL's scheme, host and port only (its path, query and fragment drop
// out); a redirect is followed only to that same origin, any other is refused as an unreachable
// service. Every failure is an APIError: the service's error from a non-2xx answer, or `transport`
// with one of the client's texts. A failure of the "internal" kind is tried again up to twice and
// "unavailable" once when it is the first failure; nothing else is retried (see perform()).
#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "FarHandCore/Account/APICredential.h"
#include "FarHandCore/Account/APIError.h"
#include "FarHandCore/Account/DeviceChallenge.h"
#include "FarHandCore/Account/DeviceRecord.h"
#include "FarHandCore/Account/DeviceTokenGrant.h"
#include "FarHandCore/Update/AppRelease.h"
#include "FarHandCore/Update/ReleaseTrack.h"

class QNetworkAccessManager;

namespace farhand {

class APIClient {
 public:
  enum class Method { get, post, del };
  // "GET", "POST", "DELETE".
  static const char *methodText(Method method);
  // The method of exactly one of those texts.
  static std::optional<Method> methodFromText(std::string_view text);

  static constexpr const char *clientHeader = "X-Tamberlowen-Client";
  static constexpr const char *idempotencyHeader = "Idempotency-Key";

  // A request body: a flat object of texts.
  using Body = std::map<std::string, std::string>;
  // The pause before a retry. The default is a timer on the calling thread; tests pass their own.
  using RetryWait = std::function<QCoro::Task<>(std::chrono::milliseconds)>;

  APIClient(QUrl baseURL, std::shared_ptr<QNetworkAccessManager> session, std::string clientIdentifier,
            RetryWait retryWait = {});

  // A session that keeps nothing: no cookies accepted or sent, no cache, no stored credentials;
  // a transfer that stays silent for 20 s fails. Made on and used by the calling thread.
  static std::shared_ptr<QNetworkAccessManager> defaultSession();
  // "macos/" + the application's version, or "macos/0.0.0" when it has none. The service's client
  // header names the application family, not the operating system it runs on.
  static std::string defaultClientIdentifier();
  // A fresh random UUID, upper-case, 8-4-4-4-12. Callers make one per operation that takes a key.
  static std::string newIdempotencyKey();

  const QUrl &baseURL() const;
  const std::string &clientIdentifier() const;

  // POST "/v1/auth/device/challenge" with {"code"}.
  QCoro::Task<DeviceChallenge> deviceChallengeByCode(std::string code) const;
  // POST "/v1/auth/device/challenge" with {"deviceId"}.
  QCoro::Task<DeviceChallenge> deviceChallengeByDeviceId(std::string deviceId) const;
  // POST "/v1/auth/device/token" with code, nonce, pubkey, sig, platform, hardwareId and, when
  // given (even empty), label.
  QCoro::Task<DeviceTokenGrant> deviceToken(std::string code, std::string nonce, std::string pubkey,
                                            std::string signature, std::string platform, std::string hardwareId,
                                            std::optional<std::string> label, std::string idempotencyKey) const;
  // POST "/v1/auth/device/refresh" with deviceId, nonce, pubkey, sig.
  QCoro::Task<DeviceTokenGrant> refreshDeviceToken(std::string deviceId, std::string nonce, std::string pubkey,
                                                   std::string signature, std::string idempotencyKey) const;
  // GET "/v1/devices/" + id with the token.
  QCoro::Task<DeviceRecord> device(std::string id, std::string token) const;
  // DELETE "/v1/devices/" + id with the token; the body of a success is ignored.
  QCoro::Task<> unlinkDevice(std::string id, std::string token, std::string idempotencyKey) const;
  // GET "/v1/app/releases/latest?platform=…&arch=…&channel=…". None when the answer is null or
  // the service answers "not_found".
  QCoro::Task<std::optional<AppRelease>> latestRelease(ReleaseTrack track) const;

  // The value of a "Retry-After" header when it is a plain decimal count of seconds: an optional
  // sign and one or more ASCII digits within 64 signed bits, nothing else.
  static std::optional<std::int64_t> retryAfterSeconds(std::string_view header);
  // The pause before attempt `attempt` + 1 after `failure`: the service's retry-after capped at
  // 30 s (a negative value waits 0), else 0.5 s × attempt.
  static std::chrono::milliseconds retryDelay(const APIError &failure, int attempt);
  // Whether attempt `attempt` that failed this way is tried again.
  static bool shouldRetry(const APIError &failure, int attempt);

  struct Shared;

 private:
  std::shared_ptr<const Shared> shared_;
};

}  // namespace farhand
