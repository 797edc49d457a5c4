/*
 * Talks to the account service over HTTP: it sends JSON requests and turns the answers into
 * records or a thrown APIError. A public call picks path, body and credential and goes through
 * send(), sendRelease() or sendIgnoringAnswer() to perform(), which repeats performOnce() while
 * shouldRetry() agrees. performOnce() makes one exchange, bounded in time and kept to the origin
 * of the base URL. The coroutines hold the client's settings through a shared pointer, so a
 * request under way does not need the client object itself.
 */
#include "FarHandCore/Account/APIClient.h"

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

#include "FarHandCore/Config/StoredJSON.h"
#include "FarHandCore/Protocol/WireJson.h"

namespace farhand {

// Held as const and shared by the client and its running requests, so nothing in it may change
// after construction.
struct APIClient::Shared {
  QUrl baseURL;
  std::shared_ptr<QNetworkAccessManager> session;
  std::string clientIdentifier;
  RetryWait retryWait;
};

namespace {

using Shared = APIClient::Shared;
using Method = APIClient::Method;

// The longest a whole exchange may take, from sending the request to the last byte of the answer.
constexpr std::chrono::milliseconds exchangeLimit{60'000};
// The longest a transfer may stay silent.
constexpr std::chrono::milliseconds silenceLimit{20'000};

// Accepts no cookie and offers none.
class RefusingCookieJar final : public QNetworkCookieJar {
 public:
  using QNetworkCookieJar::QNetworkCookieJar;
  QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
  bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

bool sameOrigin(const QUrl &a, const QUrl &b) {
  return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
         a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port() == b.port();
}

// The base URL's scheme, host and port with the path (which may carry a query). None when that
// does not make a URL of the web's schemes.
std::optional<QUrl> requestURL(const QUrl &baseURL, const std::string &path) {
  if (!baseURL.isValid() || baseURL.host().isEmpty()) return std::nullopt;
  const auto scheme = baseURL.scheme().toLower();
  if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return std::nullopt;
  if (path.empty() || path.front() != '/') return std::nullopt;
  const auto origin =
      baseURL.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
  QUrl url(origin.toString(QUrl::FullyEncoded) + QString::fromStdString(path), QUrl::StrictMode);
  if (!url.isValid() || !sameOrigin(url, baseURL)) return std::nullopt;
  return url;
}

// An id of "a b?c" gives "/v1/devices/a%20b%3Fc", so a question mark in an id cannot begin a
// query.
std::string devicePath(const std::string &id) {
  // The characters a URL path allows stay as they are ("/" included); the rest are escaped.
  const auto encoded = QUrl::toPercentEncoding(QString::fromStdString(id), "!$&'()*+,;=:@/");
  return "/v1/devices/" + encoded.toStdString();
}

std::string hostOf(const QUrl &url) { return url.host().toStdString(); }

// Makes one exchange and returns the body of a 2xx answer; other outcomes are thrown as APIError.
// The parameters are taken by value because the coroutine goes on using them after its caller's
// expression has ended.
QCoro::Task<QByteArray> performOnce(std::shared_ptr<const Shared> shared, Method method, std::string path,
                                    std::optional<APIClient::Body> body, APICredential credential,
                                    std::optional<std::string> idempotencyKey) {
  const auto url = requestURL(shared->baseURL, path);
  if (!url) throw APIError::invalidPath(path, shared->baseURL.toString(QUrl::FullyEncoded).toStdString());

  QNetworkRequest request(*url);
  request.setRawHeader(APIClient::clientHeader, QByteArray::fromStdString(shared->clientIdentifier));
  request.setRawHeader("Accept", "application/json");
  if (const auto authorization = credential.authorizationValue()) {
    request.setRawHeader("Authorization", QByteArray::fromStdString(*authorization));
  }
  if (idempotencyKey) request.setRawHeader(APIClient::idempotencyHeader, QByteArray::fromStdString(*idempotencyKey));
  // With this policy Qt reports each redirect and follows it only after redirectAllowed(), which
  // the handler below emits.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  // Set on the request too, so that cookies and cached answers stay out even with a session that
  // was not made by defaultSession().
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

  QByteArray payload;
  if (body) {
    // Starts as an object, so a body without entries is sent as {} and not as null.
    nlohmann::json object = nlohmann::json::object();
    for (const auto &[key, value] : *body)
      object[key] = value;
    payload = QByteArray::fromStdString(StoredJSON::encode(object));
    request.setRawHeader("Content-Type", "application/json; charset=utf-8");
  }

  QNetworkReply *sent = nullptr;
  switch (method) {
    case Method::get:
      sent = shared->session->get(request);
      break;
    case Method::post:
      sent = shared->session->post(request, payload);
      break;
    case Method::del:
      // deleteResource() takes no payload, so a DELETE with a body has to go out as a custom
      // request.
      sent = body ? shared->session->sendCustomRequest(request, "DELETE", payload)
                  : shared->session->deleteResource(request);
      break;
  }
  // The coroutine may resume from inside one of the reply's own signals, where deleting the reply
  // directly would pull it from under the emitting code. deleteLater() puts that off to the event
  // loop.
  const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(sent,
                                                                        [](QNetworkReply *r) { r->deleteLater(); });

  // Shared with the handler because the reply, and the handler with it, can outlive this
  // coroutine's frame until the deferred deletion runs.
  auto refusedRedirect = std::make_shared<bool>(false);
  QObject::connect(reply.get(), &QNetworkReply::redirected, reply.get(),
                   [r = reply.get(), origin = shared->baseURL, refusedRedirect](const QUrl &target) {
                     // Each hop is compared with the base URL, not with the hop before it, so a
                     // chain of redirects cannot drift away from the service.
                     if (sameOrigin(target, origin)) {
                       emit r->redirectAllowed();
                     } else {
                       *refusedRedirect = true;
                       r->abort();
                     }
                   });
  // Covers what the silence limit cannot: an answer that trickles in one byte every 10 s is never
  // silent for 20 s, yet it ends here after 60 s. With the reply as context, the timer does
  // nothing once the reply is gone.
  QTimer::singleShot(exchangeLimit, reply.get(), [r = reply.get()] { r->abort(); });

  if (!reply->isFinished()) co_await reply.get();

  // Tested before the reply's error, because abort() also leaves a cancelled error there, which
  // would hide the real reason.
  if (*refusedRedirect) {
    throw APIError::unreachable(hostOf(shared->baseURL), "the server redirected the request to another origin");
  }
  const auto error = reply->error();
  // Errors below 200 are the network's and the proxy's; the others come with an HTTP answer.
  if (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) {
    throw APIError::unreachable(hostOf(shared->baseURL), reply->errorString().toStdString());
  }
  const auto statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!statusAttribute.isValid()) throw APIError::notHTTPResponse();
  const int status = statusAttribute.toInt();
  QByteArray answer = reply->readAll();
  if (status >= 200 && status <= 299) co_return answer;

  // Statuses outside 200 to 299 end here, including a 3xx that was not followed. The waiting time
  // travels inside the error so that retryDelay() can use it.
  const auto retryAfter = APIClient::retryAfterSeconds(reply->rawHeader("Retry-After").toStdString());
  throw APIError::decode(status, std::span<const char>(answer.constData(), static_cast<std::size_t>(answer.size())),
                         retryAfter);
}

// Repeats the exchange until it succeeds or shouldRetry() declines, then lets the last error
// through. Body, credential and key are copied for each attempt, not moved, since a later one
// needs them again; the same idempotency key marks the attempts as one operation.
QCoro::Task<QByteArray> perform(std::shared_ptr<const Shared> shared, Method method, std::string path,
                                std::optional<APIClient::Body> body, APICredential credential,
                                std::optional<std::string> idempotencyKey) {
  for (int attempt = 1;; ++attempt) {
    // C++ forbids co_await inside a catch block, so the error is carried out of it and the waiting
    // happens below.
    std::optional<APIError> failure;
    try {
      co_return co_await performOnce(shared, method, path, body, credential, idempotencyKey);
    } catch (const APIError &error) {
      if (!APIClient::shouldRetry(error, attempt)) throw;
      failure = error;
    }
    const auto delay = APIClient::retryDelay(*failure, attempt);
    // A supplied wait replaces the timer entirely and is also called for a delay of zero.
    if (shared->retryWait) {
      co_await shared->retryWait(delay);
    } else if (delay.count() > 0) {
      co_await QCoro::sleepFor(delay);
    }
  }
}

// Turns a successful answer into a Record. Text that is not JSON and JSON that Record::fromJSON()
// rejects end in the same unreadableAnswer error, which names the path; that is why the path is
// copied into perform() and not moved.
template <typename Record>
QCoro::Task<Record> send(std::shared_ptr<const Shared> shared, Method method, std::string path,
                         std::optional<APIClient::Body> body, APICredential credential,
                         std::optional<std::string> idempotencyKey) {
  const auto bytes =
      co_await perform(shared, method, path, std::move(body), std::move(credential), std::move(idempotencyKey));
  const auto json = WireJson::parse(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  std::optional<Record> record;
  if (json) record = Record::fromJSON(*json);
  if (!record) throw APIError::unreadableAnswer(path);
  co_return std::move(*record);
}

// "No release" can arrive in two ways, as a notFound error or as a JSON null, and both give an
// empty result. An answer that cannot be read is still an error, so callers can tell it from
// having no release.
QCoro::Task<std::optional<AppRelease>> sendRelease(std::shared_ptr<const Shared> shared, std::string path) {
  QByteArray bytes;
  try {
    bytes = co_await perform(shared, Method::get, path, std::nullopt, APICredential::none(), std::nullopt);
  } catch (const APIError &error) {
    if (error.code == APIErrorCode::Kind::notFound) co_return std::nullopt;
    throw;
  }
  const auto json = WireJson::parse(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  if (json && json->is_null()) co_return std::nullopt;
  std::optional<AppRelease> release;
  if (json) release = AppRelease::fromJSON(*json);
  if (!release) throw APIError::unreadableAnswer(path);
  co_return release;
}

// Drops the body of a successful answer unread; failures still throw, after the same retries.
QCoro::Task<> sendIgnoringAnswer(std::shared_ptr<const Shared> shared, Method method, std::string path,
                                 APICredential credential, std::optional<std::string> idempotencyKey) {
  co_await perform(shared, method, path, std::nullopt, std::move(credential), std::move(idempotencyKey));
}

}  // namespace

const char *APIClient::methodText(Method method) {
  switch (method) {
    case Method::get:
      return "GET";
    case Method::post:
      return "POST";
    case Method::del:
      return "DELETE";
  }
  return "GET";
}

// The inverse of methodText(). The match is exact, so "get" gives none.
std::optional<APIClient::Method> APIClient::methodFromText(std::string_view text) {
  if (text == "GET") return Method::get;
  if (text == "POST") return Method::post;
  if (text == "DELETE") return Method::del;
  return std::nullopt;
}

APIClient::APIClient(QUrl baseURL, std::shared_ptr<QNetworkAccessManager> session, std::string clientIdentifier,
                     RetryWait retryWait)
    : shared_(std::make_shared<const Shared>(
          Shared{std::move(baseURL), std::move(session), std::move(clientIdentifier), std::move(retryWait)})) {}

std::shared_ptr<QNetworkAccessManager> APIClient::defaultSession() {
  auto session = std::make_shared<QNetworkAccessManager>();
  // The manager takes ownership of the jar.
  session->setCookieJar(new RefusingCookieJar(session.get()));
  // Aborts a transfer in which no bytes move for this long; performOnce() then reports the service
  // as unreachable.
  session->setTransferTimeout(static_cast<int>(silenceLimit.count()));
  session->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
  session->setStrictTransportSecurityEnabled(false);
  return session;
}

// Reads the application's version at the time of the call, so it has to be set beforehand: "42"
// gives "macos/42", and an unset one "macos/0.0.0".
std::string APIClient::defaultClientIdentifier() {
  const auto version = QCoreApplication::applicationVersion();
  return "macos/" + (version.isEmpty() ? std::string("0.0.0") : version.toStdString());
}

// Each call gives a new random key. A caller that repeats an operation itself has to pass the
// earlier key again, as perform() does between attempts.
std::string APIClient::newIdempotencyKey() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

const QUrl &APIClient::baseURL() const { return shared_->baseURL; }
const std::string &APIClient::clientIdentifier() const { return shared_->clientIdentifier; }

// Like the calls below, this is no coroutine itself: it hands a copy of the shared settings to
// send() and returns that task.
QCoro::Task<DeviceChallenge> APIClient::deviceChallengeByCode(std::string code) const {
  return send<DeviceChallenge>(shared_, Method::post, "/v1/auth/device/challenge", Body{{"code", std::move(code)}},
                               APICredential::none(), std::nullopt);
}

QCoro::Task<DeviceChallenge> APIClient::deviceChallengeByDeviceId(std::string deviceId) const {
  return send<DeviceChallenge>(shared_, Method::post, "/v1/auth/device/challenge",
                               Body{{"deviceId", std::move(deviceId)}}, APICredential::none(), std::nullopt);
}

QCoro::Task<DeviceTokenGrant> APIClient::deviceToken(std::string code, std::string nonce, std::string pubkey,
                                                     std::string signature, std::string platform,
                                                     std::string hardwareId, std::optional<std::string> label,
                                                     std::string idempotencyKey) const {
  Body body{{"code", std::move(code)},     {"nonce", std::move(nonce)},       {"pubkey", std::move(pubkey)},
            {"sig", std::move(signature)}, {"platform", std::move(platform)}, {"hardwareId", std::move(hardwareId)}};
  // A missing label is left out of the body, not sent as null or as empty text.
  if (label) body.emplace("label", std::move(*label));
  return send<DeviceTokenGrant>(shared_, Method::post, "/v1/auth/device/token", std::move(body), APICredential::none(),
                                std::move(idempotencyKey));
}

// Passes no credential, not even an earlier token; the nonce, public key and signature in the body
// speak for the device.
QCoro::Task<DeviceTokenGrant> APIClient::refreshDeviceToken(std::string deviceId, std::string nonce, std::string pubkey,
                                                            std::string signature, std::string idempotencyKey) const {
  Body body{{"deviceId", std::move(deviceId)},
            {"nonce", std::move(nonce)},
            {"pubkey", std::move(pubkey)},
            {"sig", std::move(signature)}};
  return send<DeviceTokenGrant>(shared_, Method::post, "/v1/auth/device/refresh", std::move(body),
                                APICredential::none(), std::move(idempotencyKey));
}

QCoro::Task<DeviceRecord> APIClient::device(std::string id, std::string token) const {
  return send<DeviceRecord>(shared_, Method::get, devicePath(id), std::nullopt,
                            APICredential::deviceToken(std::move(token)), std::nullopt);
}

QCoro::Task<> APIClient::unlinkDevice(std::string id, std::string token, std::string idempotencyKey) const {
  return sendIgnoringAnswer(shared_, Method::del, devicePath(id), APICredential::deviceToken(std::move(token)),
                            std::move(idempotencyKey));
}

QCoro::Task<std::optional<AppRelease>> APIClient::latestRelease(ReleaseTrack track) const {
  // QUrl does the escaping of the track's query items. The result is a path with its query, which
  // requestURL() accepts as one piece.
  QUrl relative(QStringLiteral("/v1/app/releases/latest"));
  relative.setQuery(track.queryItems());
  auto path = relative.toString(QUrl::FullyEncoded).toStdString();
  if (path.empty()) path = "/v1/app/releases/latest";
  return sendRelease(shared_, std::move(path));
}

// Reads a whole number of seconds with an optional sign: "+7" gives 7 and "-5" gives -5. Empty
// text, a lone sign, an HTTP date or a number too large for 64 bits gives none, and retryDelay()
// then falls back to its own steps.
std::optional<std::int64_t> APIClient::retryAfterSeconds(std::string_view header) {
  std::string_view digits = header;
  bool negative = false;
  // The sign is taken off by hand because std::from_chars does not accept a leading plus.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Parsed with the sign so that the most negative value fits.
  const std::string text = (negative ? "-" : "") + std::string(digits);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// `attempt` counts from 1 and includes the one that just failed. A server fault is thus tried
// three times in all, an unavailable service twice, and other failures once.
bool APIClient::shouldRetry(const APIError &failure, int attempt) {
  switch (failure.code.kind()) {
    case APIErrorCode::Kind::serverFault:
      return attempt <= 2;
    case APIErrorCode::Kind::unavailable:
      return attempt == 1;
    default:
      return false;
  }
}

// The service's own figure wins, held between 0 and 30 s: 120 waits 30 s and -5 not at all.
// Without one the wait grows with the attempt, 500 ms after the first and 1000 ms after the
// second.
std::chrono::milliseconds APIClient::retryDelay(const APIError &failure, int attempt) {
  if (failure.retryAfterSec) {
    // A negative request from the service means "no need to wait".
    const auto seconds = std::clamp<std::int64_t>(*failure.retryAfterSec, 0, 30);
    return std::chrono::seconds(seconds);
  }
  return std::chrono::milliseconds(500 * attempt);
}

}  // namespace farhand
