// Links this machine to a user account and keeps the link: browser sign-in, the device token
// (kept fresh), this machine's record on the service, and sign-out with a queued retry.
//
// The user signs in on the service's web origin in the default browser; the browser hands a code
// back through a "tamberlowen://link?nonce=…&code=…" URL, which the application passes to
// handleCallback(). The linker proves the device key to the service and receives a device token
// bound to it, keeps it in memory and in the token store, and publishes everything it learns as one
// AccountState. The application builds one linker after the device identity has opened (and a new
// one after an identity reset), then starts restore().
//
// Lives on the main thread; no locks. Every call of the token and pending sign-out stores (the
// keyring, which may wait for the user at its unlock prompt) goes through the store runner given at
// construction, so the main thread goes on meanwhile: the calls run one at a time, in the order
// they were made, possibly on another thread, and each resumes its operation on the main thread.
// Asynchronous operations suspend at REST calls and store calls and go on only while the linker
// exists; a store call already under way when the linker goes still ends, and its outcome is
// dropped. Operations may interleave: a cancelLink() during an exchange does not stop it.
// Guarantees: the in-memory token is replaced only after the store saved the new one;
// forgetting the account clears the token in memory and removes the stored one; the link nonce
// leaves the process only in the sign-in URL and the token request; tokens, sign-in codes and
// nonces never reach the log. A sign-out that cannot reach the service is queued and tried again
// at the next restore() and before the next sign-in, never dropped. A sign-out is finished only
// once the stored token is gone: when it cannot be removed, the sign-out stays queued, the state
// says so, and neither this launch nor the next shows the account as linked. A queued sign-out
// whose record cannot be read still counts as queued: it is sent with the token this computer
// holds, and without one it stays queued and no new sign-in starts.
#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "FarHandCore/Account/APIClient.h"
#include "FarHandCore/Account/APIError.h"
#include "FarHandCore/Account/AccountState.h"
#include "FarHandCore/Account/DeviceToken.h"
#include "FarHandCore/Account/DeviceTokenStore.h"
#include "FarHandCore/Account/LinkCallbackVerdict.h"
#include "FarHandCore/Account/PendingUnlinkStore.h"
#include "FarHandCore/Config/BackendOverrides.h"
#include "FarHandCore/Signaling/CoordinatorClock.h"
#include "FarHandCore/Signaling/TaskCancellation.h"
#include "FarHandCore/Threading/LifetimeGuard.h"
#include "TolvaneCore/CoreTime.h"

class IdentityStore;

namespace farhand {

class AccountLinker : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isLinked READ isLinked NOTIFY stateChanged)
  Q_PROPERTY(bool isLinking READ isLinking NOTIFY stateChanged)

 public:
  using Clock = std::chrono::system_clock;

  static constexpr std::chrono::seconds linkAttemptLifetime{900};
  static constexpr const char *callbackScheme = "tamberlowen";
  static constexpr const char *callbackHost = "link";
  static constexpr const char *signOutUnfinished =
      "Sign-out did not finish, so this computer is still signed in. Tamberlowen will finish it as soon as it can reach "
      "the account again.";
  static constexpr const char *signOutTokenKept =
      "Sign-out did not finish: the account token stored on this computer could not be removed. Tamberlowen will try "
      "again when it next starts.";
  static constexpr const char *signOutUnreadable =
      "A sign-out that did not finish could not be read, so Tamberlowen cannot start a new sign-in.";

  // Runs `work` (store calls, which may wait for the user at the keyring's prompt) so that the main
  // thread goes on meanwhile, possibly on another thread, then `done` on the main thread from the
  // event loop. Left empty, both run at once on the calling thread, in order.
  using StoreRunner = std::function<void(std::function<void()> work, std::function<void()> done)>;

  // `identity` signs the service's challenges and gives the public key; it must outlive the
  // linker. The stores must be safe to call from the runner's thread. Nothing is read until an
  // operation runs.
  AccountLinker(IdentityStore &identity, APIClient client, DeviceTokenStore tokens, PendingUnlinkStore pendingUnlinks,
                StoreRunner runStoreWork, QUrl webBaseURL, std::function<void(const QUrl &)> openInBrowser,
                std::function<std::string()> hardwareIdentifier = &AccountLinker::platformSerialNumber,
                QObject *parent = nullptr);
  ~AccountLinker() override;

  // The web origin of the sign-in page: the override when set; otherwise the API origin with a
  // leading "api." dropped from its host (scheme, port and path kept); the API URL itself when it
  // has no host.
  static QUrl defaultWebBaseURL(const QUrl &apiBaseURL, const BackendOverrides &overrides);
  // This machine's application-specific identifier, or "unknown".
  static std::string platformSerialNumber();

  const AccountState &state() const { return state_; }
  bool isLinked() const { return state_.isLinked(); }
  bool isLinking() const { return state_.isLinking(); }

  // Start-up and the account card's retry: the queued sign-out, the stored token (refreshed when
  // it expires within seven days), then the device record. Never throws; the outcome is the state.
  QCoro::Task<> restore();
  // Starts the background refresh of the device token, once (nothing when it already runs). The
  // loop wakes at nextRefresh() for the token held, refreshes it and plans again; with no token it
  // waits until one is held. A refused token (unauthenticated, or forbidden as unlinked or
  // revoked) goes to the linker's failure handling; any other failure keeps the token and tries
  // again after 1 min, doubling up to 1 h. A refresh never changes `state`. One refresh runs at a
  // time: restore(), the unauthenticated retry and the loop join a refresh already under way. The
  // loop ends with the linker.
  void startRefreshing();
  bool isRefreshing() const { return refreshLoopRunning_; }
  // A token refresh (of the loop, restore() or a retry) is under way.
  bool isRefreshInFlight() const { return refreshInFlight_; }
  // Time for the refresh loop; the system's unless set before startRefreshing().
  void setClock(std::shared_ptr<CoordinatorClock> clock) { clock_ = std::move(clock); }
  // The least time between two refresh attempts (60 s unless set).
  void setMinimumRefreshSpacing(std::chrono::seconds spacing) { minimumRefreshSpacing_ = spacing; }

  static constexpr std::chrono::seconds defaultMinimumRefreshSpacing{60};
  static constexpr std::chrono::seconds firstRetryDelay{60};
  static constexpr std::chrono::seconds longestRetryDelay{3600};
  // When to refresh a token expiring at `expiry`: the earlier of seven days before the expiry and
  // the midpoint between now and the expiry, but never sooner than `spacing` after the last
  // attempt (pure).
  static TolvaneCore::CoreDate nextRefresh(TolvaneCore::CoreDate now, TolvaneCore::CoreDate expiry,
                                           std::optional<TolvaneCore::CoreDate> lastAttempt,
                                           std::chrono::seconds spacing);
  // The wait after `failures` failed attempts in a row (1 or more): 1 min, doubling, at most 1 h.
  static std::chrono::seconds retryDelay(int failures);

  // Sends a queued sign-out and, once the service has it, removes the stored token of its device
  // and then the queued record; true when nothing is queued any more.
  QCoro::Task<bool> retryPendingUnlink();
  // Starts the browser sign-in: first finishes a queued sign-out (reading the queue first when the
  // linker has not read it yet); otherwise opens the sign-in page with a fresh nonce and this
  // machine's public key and sets the state to linking. Returns at once.
  void beginLink();
  // Abandons the sign-in in progress.
  void cancelLink();
  // Judges a callback URL, given as the text that arrived, and acts on it; false only when the URL
  // is not a sign-in callback. (The text, not a QUrl: QUrl lower-cases the scheme and the host,
  // and the callback's scheme and host are compared exactly as written.)
  bool handleCallback(const QString &url);
  // Signs out; a failure queues the sign-out and shows signOutUnfinished. Never throws.
  QCoro::Task<> unlink();

  bool hasPendingLink() const { return attempt_.has_value(); }
  // A sign-out is queued; one whose record cannot be read counts as queued. Answered from memory
  // without a store call: the queue as the linker last read it (restore(), a retry, a sign-in) and
  // changed it since; false before it has been read.
  bool hasPendingUnlink() const;

  // The judgement of a callback URL against the sign-in in progress (pure).
  static LinkCallbackVerdict verdict(const QString &url, const std::optional<std::string> &pendingNonce,
                                     std::optional<Clock::time_point> startedAt, Clock::time_point now);
  // Compares the UTF-8 bytes without an early exit (only a length difference answers at once).
  static bool constantTimeEquals(const std::string &a, const std::string &b);
  // The device is already gone on the service: unauthenticated, not_found, or forbidden with the
  // reason "unlinked" or "revoked".
  static bool unlinkIsDone(const APIError &error);
  // The token's e-mail trimmed of white space, or none when absent or blank.
  static std::optional<std::string> accountLabel(const DeviceToken &token);

 signals:
  void stateChanged();
  // The refresh under way ended; callers that joined it read its outcome.
  void refreshFinished();

 private:
  struct LinkAttempt {
    std::string nonce;
    Clock::time_point startedAt;
  };
  // The sign-out in the pending store.
  struct QueuedSignOut {
    enum class Kind { none, queued, unreadable } kind = Kind::none;
    std::optional<PendingUnlink> pending;  // when queued
  };
  // How a try of the queued sign-out ended.
  enum class SignOutRetry {
    nothingQueued,  // none was queued, or it is finished now
    notSent,        // the service did not take it
    unreadable,     // its record cannot be read and no token is here to send it with
    tokenKept,      // the service took it, but the stored token could not be removed
    stillQueued,    // finished, but its record could not be removed from the queue
  };
  // What clearLocalAccount() did.
  enum class LocalAccount { cleared, tokenKept };
  // The store calls of one linker, one at a time through its runner (defined with the linker).
  class StoreCalls;
  // A co_await of one store call (defined with the linker).
  template <typename Result>
  class StoreCall;

  void setState(AccountState state);
  // One refresh, shared: a call while a refresh runs waits for it and answers its outcome.
  QCoro::Task<> refreshToken();
  QCoro::Task<> performRefresh();
  QCoro::Task<> refreshLoop();
  // Keeps the token and wakes the refresh loop to plan for it.
  void holdToken(std::optional<DeviceToken> token);
  CoordinatorClock &clock();
  QCoro::Task<> loadLinkedState();
  QCoro::Task<DeviceRecord> authorizedDevice(std::string deviceId);
  QCoro::Task<> exchange(std::string code, std::string nonce);
  QCoro::Task<> signOutThenLink();
  // A refusal of the service: the state says it, and a token the service no longer takes is
  // forgotten in memory and then removed from the store (a failed removal is let be).
  QCoro::Task<> handle(APIError error);
  // Forgets the token in memory and removes the stored one. When that removal fails, `signOut`
  // (the sign-out that made the token useless) is queued again, the state says so, and the answer
  // is tokenKept; otherwise the state is unlinked.
  QCoro::Task<LocalAccount> clearLocalAccount(std::optional<PendingUnlink> signOut);
  // Reads the queue and remembers what it found.
  QCoro::Task<QueuedSignOut> readQueuedSignOut();
  // Queues `pending`, and remembers it when that worked; throws what the store throws.
  QCoro::Task<> saveQueuedSignOut(PendingUnlink pending);
  // Empties the queue, and remembers it when that worked; throws what the store throws.
  QCoro::Task<> removeQueuedSignOut();
  // The token held, else the stored one (none when it cannot be read).
  QCoro::Task<std::optional<DeviceToken>> heldOrStoredToken();
  QCoro::Task<SignOutRetry> sendQueuedSignOut();
  QCoro::Task<> keepTrying(DeviceToken token, std::optional<APIError> failure);
  // The awaiter of `call` (a store call that copies what it needs; it runs through the runner,
  // possibly on another thread, and must not touch the linker): its value, or its exception
  // rethrown. Named before it is awaited: GCC 12 destroys temporaries of a co_await expression twice.
  template <typename Call>
  auto onStore(Call call);

  IdentityStore &identity_;
  APIClient client_;
  DeviceTokenStore tokens_;
  PendingUnlinkStore pendingUnlinks_;
  std::shared_ptr<StoreCalls> storeCalls_;
  QUrl webBaseURL_;
  std::function<void(const QUrl &)> openInBrowser_;
  std::function<std::string()> hardwareIdentifier_;

  AccountState state_ = AccountState::unlinked();
  std::optional<LinkAttempt> attempt_;
  std::optional<DeviceToken> token_;
  // The one retry of a queued sign-out that beginLink() started, while it runs.
  bool signOutBeforeLink_ = false;
  // The queue as last read and changed since; none until it has been read.
  std::optional<QueuedSignOut::Kind> knownQueue_;

  // The refresh loop and the one refresh under way.
  std::shared_ptr<CoordinatorClock> clock_;
  std::chrono::seconds minimumRefreshSpacing_ = defaultMinimumRefreshSpacing;
  bool refreshLoopRunning_ = false;
  std::shared_ptr<TaskCancellation> loopWake_;
  std::optional<TolvaneCore::CoreDate> lastRefreshAttempt_;
  bool refreshInFlight_ = false;
  std::exception_ptr lastRefreshFailure_;
  // Ended in the first line of the destructor; every coroutine tests a token of it after every wait.
  LifetimeGuard alive_;
};

}  // namespace farhand
