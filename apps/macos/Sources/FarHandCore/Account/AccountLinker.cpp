#include "FarHandCore/Account/AccountLinker.h"

#include <qcoro/qcorosignal.h>

#include <QUrlQuery>
#include <algorithm>
#include <coroutine>
#include <deque>
#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

#include "FarHandCore/Account/MachineIdentifier.h"
#include "FarHandCore/Config/FHConfig.h"
#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Identity/IdentityStore.h"
#include "FarHandCore/Identity/SecureRandom.h"
#include "FarHandCore/Signaling/SystemCoordinatorClock.h"
#include "FarHandCore/Threading/MainThreadCheck.h"
#include "TolvaneCore/Base64.h"

namespace farhand {

namespace {

constexpr const char *notSignedIn = "This computer is not signed in.";
constexpr const char *signedOut = "This computer is signed out. Sign in again to host it.";

// The platform name the service knows this application family by.
constexpr const char *platformName = "macos";

bool forbiddenAsGone(const APIError &error) {
  return error.code == APIErrorCode::Kind::forbidden && (error.reason == "unlinked" || error.reason == "revoked");
}

// The value percent-encoded for a query: the characters a query allows except "+", "&", "=", "?"
// and "#" stay; everything else is escaped (so a base64 key's "+" and "=" travel escaped).
QByteArray queryValue(const std::string &value) {
  return QUrl::toPercentEncoding(QString::fromStdString(value), "!$'()*,/:;@");
}

}  // namespace

// ---- store calls ----

// Hands the linker's store calls to the runner one at a time, in the order they were submitted, so
// that a later call never overtakes an earlier one (a removal never lands before the save it
// follows) and one keyring prompt answers the calls queued behind it. Shared with the calls under
// way, so a call submitted before the linker went still runs, and those queued behind it too (their
// coroutines end at their lifetime tests). Main thread.
class AccountLinker::StoreCalls : public std::enable_shared_from_this<StoreCalls> {
 public:
  explicit StoreCalls(StoreRunner runner) : runner_(std::move(runner)) {}

  // Runs `work` once every call submitted before it has ended, then `done` on the main thread.
  // Without a runner both run here and now.
  void submit(std::function<void()> work, std::function<void()> done) {
    if (!runner_) {
      work();
      done();
      return;
    }
    waiting_.emplace_back(std::move(work), std::move(done));
    if (!busy_) startNext();
  }

 private:
  void startNext() {
    if (waiting_.empty()) {
      busy_ = false;
      return;
    }
    busy_ = true;
    auto [work, done] = std::move(waiting_.front());
    waiting_.pop_front();
    runner_(std::move(work), [self = shared_from_this(), done = std::move(done)] {
      MainThreadCheck::require();
      done();
      self->startNext();
    });
  }

  StoreRunner runner_;
  std::deque<std::pair<std::function<void()>, std::function<void()>>> waiting_;
  bool busy_ = false;
};

// The awaiter of one store call. The coroutine suspends only while the call is under way: when the
// call has ended before await_suspend returns (no runner, or a runner that ran both at once), it
// goes on at once; otherwise the call's end resumes it on the main thread. The value or the
// exception travels in a shared outcome, written by the work and read on the main thread after it.
template <typename Result>
class AccountLinker::StoreCall {
 public:
  StoreCall(std::shared_ptr<StoreCalls> calls, std::function<Result()> call)
      : calls_(std::move(calls)), call_(std::move(call)) {}

  bool await_ready() const noexcept { return false; }

  bool await_suspend(std::coroutine_handle<> waiting) {
    auto work = [outcome = outcome_, call = std::move(call_)] {
      try {
        if constexpr (std::is_void_v<Result>) {
          call();
        } else {
          outcome->value.emplace(call());
        }
      } catch (...) {
        outcome->failure = std::current_exception();
      }
    };
    auto done = [outcome = outcome_] {
      outcome->ended = true;
      if (outcome->waiting) std::exchange(outcome->waiting, nullptr).resume();
    };
    calls_->submit(std::move(work), std::move(done));
    if (outcome_->ended) return false;
    outcome_->waiting = waiting;
    return true;
  }

  Result await_resume() {
    if (outcome_->failure) std::rethrow_exception(outcome_->failure);
    if constexpr (!std::is_void_v<Result>) return std::move(*outcome_->value);
  }

 private:
  struct Outcome {
    std::optional<std::conditional_t<std::is_void_v<Result>, std::monostate, Result>> value;
    std::exception_ptr failure;
    bool ended = false;
    std::coroutine_handle<> waiting;
  };
  std::shared_ptr<StoreCalls> calls_;
  std::function<Result()> call_;
  std::shared_ptr<Outcome> outcome_ = std::make_shared<Outcome>();
};

template <typename Call>
auto AccountLinker::onStore(Call call) {
  return StoreCall<std::invoke_result_t<Call>>(storeCalls_, std::move(call));
}

AccountLinker::AccountLinker(IdentityStore &identity, APIClient client, DeviceTokenStore tokens,
                             PendingUnlinkStore pendingUnlinks, StoreRunner runStoreWork, QUrl webBaseURL,
                             std::function<void(const QUrl &)> openInBrowser,
                             std::function<std::string()> hardwareIdentifier, QObject *parent)
    : QObject(parent),
      identity_(identity),
      client_(std::move(client)),
      tokens_(std::move(tokens)),
      pendingUnlinks_(std::move(pendingUnlinks)),
      storeCalls_(std::make_shared<StoreCalls>(std::move(runStoreWork))),
      webBaseURL_(std::move(webBaseURL)),
      openInBrowser_(std::move(openInBrowser)),
      hardwareIdentifier_(std::move(hardwareIdentifier)) {}

AccountLinker::~AccountLinker() {
  alive_.end();
  if (loopWake_) loopWake_->cancel();
}

QUrl AccountLinker::defaultWebBaseURL(const QUrl &apiBaseURL, const BackendOverrides &overrides) {
  if (overrides.webBaseURL) return overrides.webBaseURL->url();
  if (!apiBaseURL.isValid() || apiBaseURL.host().isEmpty()) return apiBaseURL;
  const auto host = apiBaseURL.host();
  if (!host.startsWith(QLatin1String("api."))) return apiBaseURL;
  QUrl web = apiBaseURL;
  web.setHost(host.mid(4));
  return web.isValid() ? web : apiBaseURL;
}

std::string AccountLinker::platformSerialNumber() {
  return MachineIdentifier::applicationSpecific().value_or("unknown");
}

void AccountLinker::setState(AccountState state) {
  state_ = std::move(state);
  emit stateChanged();
}

bool AccountLinker::hasPendingUnlink() const {
  return knownQueue_.has_value() && *knownQueue_ != QueuedSignOut::Kind::none;
}

QCoro::Task<AccountLinker::QueuedSignOut> AccountLinker::readQueuedSignOut() {
  const auto alive = alive_.token();
  QueuedSignOut queued;
  try {
    auto load = onStore([store = pendingUnlinks_] { return store.load(); });
    auto pending = co_await load;
    if (pending) queued = {QueuedSignOut::Kind::queued, std::move(pending)};
  } catch (const std::exception &) {
    queued = {QueuedSignOut::Kind::unreadable, std::nullopt};
  }
  if (alive) knownQueue_ = queued.kind;
  co_return queued;
}

QCoro::Task<> AccountLinker::saveQueuedSignOut(PendingUnlink pending) {
  const auto alive = alive_.token();
  auto save = onStore([store = pendingUnlinks_, pending] { store.save(pending); });
  co_await save;
  if (alive) knownQueue_ = QueuedSignOut::Kind::queued;
}

QCoro::Task<> AccountLinker::removeQueuedSignOut() {
  const auto alive = alive_.token();
  auto remove = onStore([store = pendingUnlinks_] { store.remove(); });
  co_await remove;
  if (alive) knownQueue_ = QueuedSignOut::Kind::none;
}

QCoro::Task<std::optional<DeviceToken>> AccountLinker::heldOrStoredToken() {
  if (token_) co_return token_;
  try {
    auto load = onStore([store = tokens_] { return store.load(); });
    co_return co_await load;
  } catch (const std::exception &) {
    co_return std::nullopt;
  }
}

// ---- restore, refresh, the linked state ----

QCoro::Task<> AccountLinker::restore() {
  const auto alive = alive_.token();
  const auto signOut = co_await sendQueuedSignOut();
  if (!alive) co_return;
  // The stored token belongs to a finished sign-out: it is not used again, and the state says why.
  if (signOut == SignOutRetry::tokenKept) co_return;

  std::optional<DeviceToken> stored;
  std::optional<std::string> unreadable;
  try {
    auto load = onStore([store = tokens_] { return store.load(); });
    stored = co_await load;
  } catch (const std::exception &failure) {
    unreadable = failure.what();
  }
  if (!alive) co_return;
  if (unreadable) {
    setState(AccountState::error(*unreadable));
    co_return;
  }
  if (!stored) {
    setState(AccountState::unlinked());
    co_return;
  }
  holdToken(std::move(stored));
  if (token_->needsRefresh()) {
    try {
      co_await refreshToken();
    } catch (const std::exception &) {
      // The old token may still be good for the device record; the next restore tries again.
    }
    if (!alive) co_return;
  }

  std::optional<APIError> apiFailure;
  std::optional<std::string> otherFailure;
  try {
    co_await loadLinkedState();
  } catch (const APIError &error) {
    apiFailure = error;
  } catch (const std::exception &failure) {
    otherFailure = failure.what();
  }
  if (!alive) co_return;
  if (apiFailure) co_await handle(*apiFailure);
  if (!alive) co_return;
  if (otherFailure) setState(AccountState::error(*otherFailure));
}

QCoro::Task<> AccountLinker::refreshToken() {
  const auto alive = alive_.token();
  if (refreshInFlight_) {
    // Join the refresh under way: its outcome is this caller's.
    co_await qCoro(this, &AccountLinker::refreshFinished);
    if (!alive) co_return;
    if (lastRefreshFailure_) std::rethrow_exception(lastRefreshFailure_);
    co_return;
  }
  refreshInFlight_ = true;
  lastRefreshFailure_ = nullptr;
  lastRefreshAttempt_ = clock().now();
  std::exception_ptr failure;
  try {
    co_await performRefresh();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return;
  refreshInFlight_ = false;
  lastRefreshFailure_ = failure;
  emit refreshFinished();
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> AccountLinker::performRefresh() {
  const auto alive = alive_.token();
  if (!token_) throw APIError::transport(notSignedIn);
  const auto deviceId = token_->deviceId;
  const auto challenge = co_await client_.deviceChallengeByDeviceId(deviceId);
  if (!alive) co_return;
  const auto nonce = challenge.nonceBytes();
  if (!nonce) throw APIError::transport("Tamberlowen could not confirm the sign-in. Try again.");
  auto signature = identity_.signatureBase64(TolvaneCore::SigningPurpose::ApiChallenge, *nonce);
  const auto grant = co_await client_.refreshDeviceToken(deviceId, challenge.nonce, identity_.publicKeyBase64(),
                                                         std::move(signature), APIClient::newIdempotencyKey());
  if (!alive) co_return;
  const auto refreshed = DeviceToken::fromGrant(grant);
  auto save = onStore([store = tokens_, refreshed] { store.save(refreshed); });
  co_await save;
  if (!alive) co_return;
  holdToken(refreshed);
  FHLog::info([&] { return "account: refreshed the device token for " + refreshed.deviceId; });
}

QCoro::Task<DeviceRecord> AccountLinker::authorizedDevice(std::string deviceId) {
  const auto alive = alive_.token();
  if (!token_) throw APIError::transport(notSignedIn);
  std::optional<APIError> first;
  try {
    co_return co_await client_.device(deviceId, token_->token);
  } catch (const APIError &error) {
    if (error.code != APIErrorCode::Kind::unauthenticated) throw;
    first = error;
  }
  if (!alive) throw *first;
  co_await refreshToken();
  if (!alive || !token_) throw *first;
  co_return co_await client_.device(deviceId, token_->token);
}

QCoro::Task<> AccountLinker::loadLinkedState() {
  const auto alive = alive_.token();
  if (!token_) {
    setState(AccountState::unlinked());
    co_return;
  }
  const auto device = co_await authorizedDevice(token_->deviceId);
  if (!alive) co_return;
  // The label follows the token held now (a refresh in between may have brought a new e-mail).
  auto label = token_ ? accountLabel(*token_) : std::nullopt;
  setState(AccountState::linked(std::move(label), device));
}

std::optional<std::string> AccountLinker::accountLabel(const DeviceToken &token) {
  if (!token.accountEmail) return std::nullopt;
  const QString trimmed = QString::fromStdString(*token.accountEmail).trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed.toStdString();
}

// ---- failures ----

QCoro::Task<> AccountLinker::handle(APIError error) {
  FHLog::error([&] {
    return "account: " + error.code.wire() + (error.reason ? " (" + *error.reason + ")" : std::string()) + " \u2014 " +
           error.message;
  });
  const bool gone = forbiddenAsGone(error);
  if (!gone && error.code != APIErrorCode::Kind::unauthenticated) {
    setState(AccountState::error(error.message));
    co_return;
  }
  // The service no longer takes the token: it is forgotten at once, then the stored one removed.
  holdToken(std::nullopt);
  setState(gone ? AccountState::unlinked() : AccountState::error(signedOut));
  try {
    auto remove = onStore([store = tokens_] { store.remove(); });
    co_await remove;
  } catch (const std::exception &) {
    // Nothing more can be done here; the next restore finds the token and asks the service again.
  }
}

QCoro::Task<AccountLinker::LocalAccount> AccountLinker::clearLocalAccount(std::optional<PendingUnlink> signOut) {
  const auto alive = alive_.token();
  holdToken(std::nullopt);
  bool removed = true;
  try {
    auto remove = onStore([store = tokens_] { store.remove(); });
    co_await remove;
  } catch (const std::exception &) {
    removed = false;
  }
  if (!alive) co_return removed ? LocalAccount::cleared : LocalAccount::tokenKept;
  if (removed) {
    setState(AccountState::unlinked());
    co_return LocalAccount::cleared;
  }
  FHLog::error([] { return "account: the stored device token could not be removed; the sign-out stays queued"; });
  if (signOut) {
    try {
      co_await saveQueuedSignOut(*signOut);
    } catch (const std::exception &) {
      // Still the state says the sign-out did not finish; the token is no longer used here.
    }
    if (!alive) co_return LocalAccount::tokenKept;
  }
  setState(AccountState::error(signOutTokenKept));
  co_return LocalAccount::tokenKept;
}

bool AccountLinker::unlinkIsDone(const APIError &error) {
  return error.code == APIErrorCode::Kind::unauthenticated || error.code == APIErrorCode::Kind::notFound ||
         forbiddenAsGone(error);
}

// ---- sign-out ----

QCoro::Task<bool> AccountLinker::retryPendingUnlink() {
  co_return co_await sendQueuedSignOut() == SignOutRetry::nothingQueued;
}

QCoro::Task<AccountLinker::SignOutRetry> AccountLinker::sendQueuedSignOut() {
  const auto alive = alive_.token();
  const auto queued = co_await readQueuedSignOut();
  if (!alive) co_return SignOutRetry::notSent;
  if (queued.kind == QueuedSignOut::Kind::none) co_return SignOutRetry::nothingQueued;
  std::optional<PendingUnlink> pending = queued.pending;
  if (!pending) {
    // A queued sign-out is always that of the token this computer keeps until it is finished.
    const auto token = co_await heldOrStoredToken();
    if (!alive) co_return SignOutRetry::notSent;
    if (!token) {
      FHLog::error(
          [] { return "account: a queued sign-out cannot be read and no token is here to send it; it stays queued"; });
      co_return SignOutRetry::unreadable;
    }
    pending = PendingUnlink{token->deviceId, token->token};
  }

  bool done = false;
  try {
    co_await client_.unlinkDevice(pending->deviceId, pending->token, APIClient::newIdempotencyKey());
    done = true;
    FHLog::info([&] { return "account: the pending sign-out of " + pending->deviceId + " completed"; });
  } catch (const APIError &error) {
    if (unlinkIsDone(error)) {
      done = true;
      FHLog::info([&] {
        return "account: the pending sign-out of " + pending->deviceId + " was already done (" + error.code.wire() +
               ")";
      });
    }
  } catch (const std::exception &) {
  }
  if (!alive) co_return done ? SignOutRetry::nothingQueued : SignOutRetry::notSent;
  if (!done) {
    FHLog::error(
        [&] { return "account: the pending sign-out of " + pending->deviceId + " failed again; it stays queued"; });
    co_return SignOutRetry::notSent;
  }
  // The token of that device goes first (held or only stored), then the queued record.
  const auto token = co_await heldOrStoredToken();
  if (!alive) co_return SignOutRetry::nothingQueued;
  if (token && token->deviceId == pending->deviceId) {
    const auto cleared = co_await clearLocalAccount(*pending);
    if (!alive) co_return SignOutRetry::nothingQueued;
    if (cleared == LocalAccount::tokenKept) co_return SignOutRetry::tokenKept;
  }
  bool removed = true;
  try {
    co_await removeQueuedSignOut();
  } catch (const std::exception &) {
    removed = false;
  }
  if (!removed) {
    FHLog::error([] { return "account: a finished sign-out could not be taken off the queue"; });
    co_return SignOutRetry::stillQueued;
  }
  co_return SignOutRetry::nothingQueued;
}

QCoro::Task<> AccountLinker::unlink() {
  const auto alive = alive_.token();
  if (!token_) {
    co_await clearLocalAccount(std::nullopt);
    co_return;
  }
  const DeviceToken held = *token_;
  std::optional<APIError> apiFailure;
  bool failed = false;
  try {
    co_await client_.unlinkDevice(held.deviceId, held.token, APIClient::newIdempotencyKey());
  } catch (const APIError &error) {
    apiFailure = error;
    failed = true;
  } catch (const std::exception &) {
    failed = true;
  }
  if (!alive) co_return;
  if (failed) {
    co_await keepTrying(held, apiFailure);
    co_return;
  }
  // The token goes before any queued record of it: a token that cannot be removed keeps its
  // sign-out queued.
  const PendingUnlink signOut{held.deviceId, held.token};
  const auto cleared = co_await clearLocalAccount(signOut);
  if (!alive || cleared == LocalAccount::tokenKept) co_return;
  try {
    co_await removeQueuedSignOut();
  } catch (const std::exception &) {
    // A record left behind is sent again and answered as already done.
  }
  FHLog::info([&] { return "account: unlinked device " + held.deviceId; });
}

QCoro::Task<> AccountLinker::keepTrying(DeviceToken token, std::optional<APIError> failure) {
  const auto alive = alive_.token();
  FHLog::error([&] {
    return "account: sign-out failed" + (failure ? " (" + failure->code.wire() + ")" : std::string()) +
           "; this computer is still linked, and the sign-out will be retried";
  });
  try {
    const PendingUnlink signOut{token.deviceId, token.token};
    co_await saveQueuedSignOut(signOut);
  } catch (const std::exception &) {
    // The token stays held and stored, so the account still shows as linked and can be signed out
    // again by hand.
  }
  if (!alive) co_return;
  setState(AccountState::error(signOutUnfinished));
}

// ---- browser sign-in ----

void AccountLinker::beginLink() {
  // A queue not read yet is read first, as one that holds a sign-out is sent first.
  if (knownQueue_ != QueuedSignOut::Kind::none) {
    if (!signOutBeforeLink_) {
      signOutBeforeLink_ = true;
      signOutThenLink();
    }
    return;
  }

  std::vector<std::uint8_t> random;
  try {
    random = SecureRandom::bytes(32);
  } catch (const std::exception &) {
    setState(AccountState::error("This computer could not start the sign-in. Try again."));
    return;
  }
  std::string nonce = TolvaneCore::Base64::encode(random);
  std::replace(nonce.begin(), nonce.end(), '+', '-');
  std::replace(nonce.begin(), nonce.end(), '/', '_');
  std::erase(nonce, '=');

  QUrl page = webBaseURL_;
  QString path = page.path();
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  page.setPath(path + QStringLiteral("link"));
  const QByteArray query = "nonce=" + queryValue(nonce) + "&device=" + queryValue(identity_.publicKeyBase64());
  page.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
  if (!webBaseURL_.isValid() || webBaseURL_.host().isEmpty() || !page.isValid()) {
    setState(AccountState::error("The sign-in page could not be opened. Try again."));
    return;
  }

  attempt_ = LinkAttempt{nonce, Clock::now()};
  setState(AccountState::linking());
  FHLog::info([&] {
    return "account: opening browser sign-in at " + webBaseURL_.toString(QUrl::FullyEncoded).toStdString() + "/link";
  });
  openInBrowser_(page);
}

QCoro::Task<> AccountLinker::signOutThenLink() {
  const auto alive = alive_.token();
  const auto retry = co_await sendQueuedSignOut();
  if (!alive) co_return;
  signOutBeforeLink_ = false;
  switch (retry) {
    case SignOutRetry::nothingQueued:
      beginLink();
      break;
    case SignOutRetry::unreadable:
      setState(AccountState::error(signOutUnreadable));
      break;
    case SignOutRetry::tokenKept:
      break;  // the state already says so
    case SignOutRetry::notSent:
    case SignOutRetry::stillQueued:
      setState(AccountState::error(signOutUnfinished));
      break;
  }
}

void AccountLinker::cancelLink() {
  attempt_.reset();
  if (!token_) {
    setState(AccountState::unlinked());
    return;
  }
  setState(state_);
  restore();
}

bool AccountLinker::handleCallback(const QString &url) {
  const auto judged = verdict(url, attempt_ ? std::optional(attempt_->nonce) : std::nullopt,
                              attempt_ ? std::optional(attempt_->startedAt) : std::nullopt, Clock::now());
  using Kind = LinkCallbackVerdict::Kind;
  switch (judged.kind) {
    case Kind::notOurs:
      return false;
    case Kind::noAttempt:
      FHLog::error([] { return "account: ignored a link callback; no sign-in is in progress"; });
      return true;
    case Kind::expired:
      attempt_.reset();
      setState(AccountState::error("That sign-in took too long. Try again."));
      return true;
    case Kind::nonceMismatch:
      FHLog::error([] {
        return "account: rejected a link callback whose nonce did not match; the sign-in attempt was abandoned";
      });
      cancelLink();
      return true;
    case Kind::missingCode:
      attempt_.reset();
      setState(AccountState::error("That sign-in did not complete. Try again."));
      return true;
    case Kind::accepted:
      FHLog::info(
          [] { return std::string("account: accepted the ") + callbackScheme + "://" + callbackHost + " callback"; });
      attempt_.reset();
      exchange(judged.code, judged.nonce);
      return true;
  }
  return true;
}

LinkCallbackVerdict AccountLinker::verdict(const QString &text, const std::optional<std::string> &pendingNonce,
                                           std::optional<Clock::time_point> startedAt, Clock::time_point now) {
  using Kind = LinkCallbackVerdict::Kind;
  // Scheme and host exactly as written: "tamberlowen://link", then the end, a path, a query or a
  // fragment (no user, no port, no other letter case).
  const QString prefix =
      QString::fromLatin1(callbackScheme) + QStringLiteral("://") + QString::fromLatin1(callbackHost);
  if (!text.startsWith(prefix)) return LinkCallbackVerdict::of(Kind::notOurs);
  const QString rest = text.mid(prefix.size());
  if (!rest.isEmpty() && !QStringLiteral("/?#").contains(rest.front())) return LinkCallbackVerdict::of(Kind::notOurs);
  const QUrl url(text, QUrl::StrictMode);
  if (!pendingNonce || !startedAt) return LinkCallbackVerdict::of(Kind::noAttempt);
  if (now - *startedAt >= linkAttemptLifetime) return LinkCallbackVerdict::of(Kind::expired);

  const QUrlQuery query(url);
  const auto firstValue = [&](const char *name) -> std::optional<std::string> {
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
      if (key == QLatin1String(name)) return value.toStdString();
    }
    return std::nullopt;
  };
  const auto nonce = firstValue("nonce").value_or("");
  if (nonce.empty() || !constantTimeEquals(nonce, *pendingNonce)) return LinkCallbackVerdict::of(Kind::nonceMismatch);
  const auto code = firstValue("code");
  if (!code || code->empty()) return LinkCallbackVerdict::of(Kind::missingCode);
  return LinkCallbackVerdict::accepted(*code, nonce);
}

bool AccountLinker::constantTimeEquals(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

QCoro::Task<> AccountLinker::exchange(std::string code, std::string nonce) {
  const auto alive = alive_.token();
  setState(AccountState::linking());
  std::optional<APIError> apiFailure;
  std::optional<std::string> otherFailure;
  try {
    const auto challenge = co_await client_.deviceChallengeByCode(code);
    if (!alive) co_return;
    const auto challengeBytes = challenge.nonceBytes();
    if (!challengeBytes) {
      setState(AccountState::error("Tamberlowen could not complete the sign-in. Try again."));
      co_return;
    }
    // The challenge nonce is only signed; the request carries the link nonce.
    auto signature = identity_.signatureBase64(TolvaneCore::SigningPurpose::ApiChallenge, *challengeBytes);
    const auto grant = co_await client_.deviceToken(
        code, nonce, identity_.publicKeyBase64(), std::move(signature), platformName, hardwareIdentifier_(),
        FHConfig::current().deviceLabel.toStdString(), APIClient::newIdempotencyKey());
    if (!alive) co_return;
    const auto linked = DeviceToken::fromGrant(grant);
    auto save = onStore([store = tokens_, linked] { store.save(linked); });
    co_await save;
    if (!alive) co_return;
    holdToken(linked);
    FHLog::info([&] { return "account: linked device " + linked.deviceId; });
    co_await loadLinkedState();
  } catch (const APIError &error) {
    apiFailure = error;
  } catch (const std::exception &failure) {
    otherFailure = failure.what();
  }
  if (!alive) co_return;
  if (apiFailure) co_await handle(*apiFailure);
  if (!alive) co_return;
  if (otherFailure) setState(AccountState::error(*otherFailure));
}

// ---- the refresh loop ----

CoordinatorClock &AccountLinker::clock() {
  if (!clock_) clock_ = std::make_shared<SystemCoordinatorClock>();
  return *clock_;
}

void AccountLinker::holdToken(std::optional<DeviceToken> token) {
  token_ = std::move(token);
  // The loop plans again for the token now held (or waits for one).
  if (loopWake_) loopWake_->cancel();
}

TolvaneCore::CoreDate AccountLinker::nextRefresh(TolvaneCore::CoreDate now, TolvaneCore::CoreDate expiry,
                                                 std::optional<TolvaneCore::CoreDate> lastAttempt,
                                                 std::chrono::seconds spacing) {
  const auto weekBefore = expiry - TolvaneCore::CoreSeconds(DeviceToken::refreshMargin);
  const auto midpoint = now + (expiry - now) / 2.0;
  auto due = std::min(weekBefore, midpoint);
  if (lastAttempt) due = std::max(due, *lastAttempt + TolvaneCore::CoreSeconds(spacing));
  return due;
}

std::chrono::seconds AccountLinker::retryDelay(int failures) {
  std::chrono::seconds delay = firstRetryDelay;
  for (int doubled = 1; doubled < failures && delay < longestRetryDelay; ++doubled)
    delay *= 2;
  return std::min(delay, longestRetryDelay);
}

void AccountLinker::startRefreshing() {
  if (refreshLoopRunning_) return;
  refreshLoopRunning_ = true;
  clock();
  refreshLoop();
}

QCoro::Task<> AccountLinker::refreshLoop() {
  const auto alive = alive_.token();
  // The clock outlives every wait, also when the linker goes away during one.
  const std::shared_ptr<CoordinatorClock> time = clock_;
  // A year stands for "until woken": the wait for a token ends when one is held.
  constexpr std::chrono::hours untilWoken{24 * 365};
  int failures = 0;
  while (alive) {
    auto wake = TaskCancellation::make();
    loopWake_ = wake;
    if (!token_) {
      failures = 0;
      co_await time->sleep(untilWoken, wake);
      if (!alive) co_return;
      continue;
    }
    const auto now = time->now();
    TolvaneCore::CoreDate due;
    if (failures > 0 && lastRefreshAttempt_) {
      due = *lastRefreshAttempt_ + TolvaneCore::CoreSeconds(retryDelay(failures));
    } else {
      due = nextRefresh(now, TolvaneCore::coreDate(token_->expiresAt), lastRefreshAttempt_, minimumRefreshSpacing_);
    }
    if (due > now) {
      const bool elapsed =
          co_await time->sleep(std::chrono::duration_cast<std::chrono::nanoseconds>(due - now), wake);
      if (!alive) co_return;
      // Woken by a new token (or none): plan again.
      if (!elapsed) continue;
    }
    if (!token_) continue;

    std::optional<APIError> apiFailure;
    bool otherFailure = false;
    try {
      co_await refreshToken();
    } catch (const APIError &error) {
      apiFailure = error;
    } catch (const std::exception &) {
      otherFailure = true;
    }
    if (!alive) co_return;
    if (!apiFailure && !otherFailure) {
      failures = 0;
      continue;
    }
    if (apiFailure && (apiFailure->code == APIErrorCode::Kind::unauthenticated || forbiddenAsGone(*apiFailure))) {
      // The service no longer accepts this token: the linker's own handling forgets it.
      co_await handle(*apiFailure);
      if (!alive) co_return;
      failures = 0;
      continue;
    }
    // Anything else keeps the token and tries again later.
    ++failures;
    FHLog::error([&] {
      return "account: the device token could not be refreshed" +
             (apiFailure ? " (" + apiFailure->code.wire() + ")" : std::string()) + "; trying again in " +
             std::to_string(retryDelay(failures).count()) + " s";
    });
  }
}

}  // namespace farhand
