// The account linker against the account API on loopback, with a real device identity (in-memory
// key store, temporary folder) and in-memory token stores: sign-in through the callback, restore
// with refresh, authorised retries, the service's refusals, sign-out with its queue, the callback
// rules, and store calls run on other threads as the application runs them. Diagnostics are on,
// to check that no secret reaches the log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTimer>
#include <QUrlQuery>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "FarHandCore/Account/AccountLinker.h"
#include "FarHandCore/Account/InMemoryDeviceTokenStore.h"
#include "FarHandCore/Config/FHConfig.h"
#include "FarHandCore/Identity/IdentityStore.h"
#include "FarHandCore/Identity/InMemoryDeviceKeyStore.h"
#include "FarHandCore/Identity/InMemorySecretStore.h"
#include "FarHandCore/Threading/MainThreadRelay.h"
#include "QtTestLoop.h"
#include "AccountService.h"
#include "TestService.h"

namespace {

using namespace farhand;
using farhand::testservice::AccountService;
using farhand::testservice::HttpResponse;
using farhand::testservice::TestService;
using namespace std::chrono_literals;
using Clock = AccountLinker::Clock;
using Kind = LinkCallbackVerdict::Kind;

constexpr const char *signedOut = "This computer is signed out. Sign in again to host it.";

// The service's refusal with this code (and reason), its message "failed: " + code.
HttpResponse failure(const std::string &code, std::optional<std::string> reason = std::nullopt,
                     std::optional<long long> retryAfterSec = std::nullopt) {
  return HttpResponse::error(code, "failed: " + code, reason, retryAfterSec);
}

std::int64_t msFromNow(std::chrono::system_clock::duration offset) {
  return std::chrono::duration_cast<std::chrono::milliseconds>((Clock::now() + offset).time_since_epoch()).count();
}

// A record store over another whose removals fail while failRemovals is set.
class RemovalFailingStore final : public DeviceTokenBlobStore {
 public:
  explicit RemovalFailingStore(std::shared_ptr<InMemoryDeviceTokenStore> inner) : inner_(std::move(inner)) {}
  bool failRemovals = true;
  std::optional<std::vector<std::uint8_t>> load() override { return inner_->load(); }
  void save(std::span<const std::uint8_t> data) override { inner_->save(data); }
  void remove() override {
    if (failRemovals) throw std::runtime_error("the store refused to remove the record");
    inner_->remove();
  }

 private:
  std::shared_ptr<InMemoryDeviceTokenStore> inner_;
};

// The gate every store call of the gated stores passes: while it is shut a call waits on whatever
// thread runs it (at most 10 s, then it goes on and is counted as timed out). Counts the calls, those
// made on the thread that built the gate, and the most under way at once.
class StoreGate {
 public:
  void shut() {
    std::lock_guard lock(mutex_);
    shut_ = true;
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      shut_ = false;
    }
    opened_.notify_all();
  }
  template <typename Call>
  auto pass(Call call) {
    {
      std::unique_lock lock(mutex_);
      ++calls_;
      if (std::this_thread::get_id() == builtOn_) ++onBuildingThread_;
      mostInside_ = std::max(mostInside_, ++inside_);
      ++waiting_;
      if (!opened_.wait_for(lock, std::chrono::seconds(10), [this] { return !shut_; })) ++timedOut_;
      --waiting_;
    }
    struct Leave {
      StoreGate &gate;
      ~Leave() {
        std::lock_guard lock(gate.mutex_);
        --gate.inside_;
      }
    } leave{*this};
    return call();
  }
  int waiting() const { return read(waiting_); }
  int calls() const { return read(calls_); }
  int onBuildingThread() const { return read(onBuildingThread_); }
  int mostInside() const { return read(mostInside_); }
  int timedOut() const { return read(timedOut_); }

 private:
  int read(const int &counter) const {
    std::lock_guard lock(mutex_);
    return counter;
  }
  mutable std::mutex mutex_;
  std::condition_variable opened_;
  const std::thread::id builtOn_ = std::this_thread::get_id();
  bool shut_ = false;
  int waiting_ = 0, calls_ = 0, onBuildingThread_ = 0, inside_ = 0, mostInside_ = 0, timedOut_ = 0;
};

// A record store whose every call passes the gate first.
class GatedStore final : public DeviceTokenBlobStore {
 public:
  GatedStore(StoreGate &gate, std::shared_ptr<InMemoryDeviceTokenStore> inner)
      : gate_(gate), inner_(std::move(inner)) {}
  std::optional<std::vector<std::uint8_t>> load() override {
    return gate_.pass([&] { return inner_->load(); });
  }
  void save(std::span<const std::uint8_t> data) override {
    gate_.pass([&] { inner_->save(data); });
  }
  void remove() override {
    gate_.pass([&] { inner_->remove(); });
  }

 private:
  StoreGate &gate_;
  std::shared_ptr<InMemoryDeviceTokenStore> inner_;
};

// The application's kind of store runner: each call's work on a thread of its own, then its end
// on the main thread through the application's relay. Counts the calls handed over and the ends
// that have run; joins its threads when it goes.
class ThreadedRunner {
 public:
  ~ThreadedRunner() {
    for (auto &thread : threads_)
      thread.join();
  }
  AccountLinker::StoreRunner runner() {
    return [this, ended = ended_](std::function<void()> work, std::function<void()> done) {
      ++handedOver_;
      threads_.emplace_back([ended, work = std::move(work), done = std::move(done)] {
        work();
        platform::MainThreadRelay::application().post([ended, done] {
          done();
          ++*ended;
        });
      });
    };
  }
  int handedOver() const { return handedOver_; }
  int ended() const { return *ended_; }

 private:
  int handedOver_ = 0;
  std::shared_ptr<int> ended_ = std::make_shared<int>(0);
  std::vector<std::thread> threads_;
};

// Standard error of this process, captured to a file while it lives.
class CapturedStandardError {
 public:
  CapturedStandardError() : path_(std::filesystem::temp_directory_path() / ("stderr-" + std::to_string(::getpid()))) {
    saved_ = ::dup(2);
    const int file = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, 2);
    ::close(file);
  }
  ~CapturedStandardError() {
    restore();
    std::filesystem::remove(path_);
  }
  std::string text() {
    restore();
    std::ifstream in(path_);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  std::filesystem::path path_;
  int saved_ = -1;
};

class AccountLinkerTest : public ::testing::Test {
 protected:
  AccountLinkerTest() {
    char pattern[] = "/tmp/account-linker.XXXXXX";
    folder = ::mkdtemp(pattern);
    identity = std::make_unique<IdentityStore>(IdentityFileStore(folder / "identity"), deviceKeys,
                                               SecretStore(std::make_shared<InMemorySecretStore>()), true);
    EXPECT_TRUE(service.listen());
    // The device is registered over signalling before it signs in, so it links under its own ID.
    service.preloadDevice("123456789", identity->publicKeyBase64());
    makeLinker();
  }
  ~AccountLinkerTest() override {
    linker.reset();
    identity.reset();
    std::filesystem::remove_all(folder);
  }

  // A linker as a launch makes it, over the stored records (through `tokenStore` and
  // `pendingStore` when given), its store calls through `storeRunner`.
  void makeLinker(std::shared_ptr<DeviceTokenBlobStore> tokenStore = nullptr,
                  std::shared_ptr<DeviceTokenBlobStore> pendingStore = nullptr) {
    linker = std::make_unique<AccountLinker>(
        *identity,
        APIClient(service.httpOrigin(), APIClient::defaultSession(), "macos/1",
                  [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; }),
        DeviceTokenStore(tokenStore ? tokenStore : tokenBlobs),
        PendingUnlinkStore(pendingStore ? pendingStore : pendingBlobs), storeRunner, QUrl("https://web.example/app"),
        [this](const QUrl &url) { opened.push_back(url); }, [] { return std::string("HW-1"); });
  }

  // A device the service knows, with a stored token of this lifetime.
  DeviceToken storeLinkedToken(std::chrono::system_clock::duration left,
                               std::optional<std::string> email = "me@example.com") {
    accounts().linkDevice("123456789", AccountService::Device{identity->publicKeyBase64(), "Desk", ""},
                          AccountService::Account{"acc-1", email});
    const auto expiresAt = msFromNow(left);
    const DeviceToken token{accounts().grantToken("123456789", expiresAt), "123456789", "acc-1", email, expiresAt};
    DeviceTokenStore(tokenBlobs).save(token);
    return token;
  }

  AccountService &accounts() { return service.accounts(); }
  std::vector<std::string> serviceLog() { return accounts().log(); }
  void run(QCoro::Task<> task) { QCoro::waitFor(std::move(task)); }
  bool waitForState(AccountState::Kind kind) {
    return farhand::testing::runUntil([&] { return linker->state().kind == kind; }, 10s);
  }
  std::optional<DeviceToken> storedToken() { return DeviceTokenStore(tokenBlobs).load(); }

  // Signs in through the browser page and the callback; the state ends linked.
  void signIn(const std::string &code = "SIGNIN-1") {
    accounts().issueCode(code, {"acc-1", "  me@example.com\n"});
    linker->beginLink();
    ASSERT_FALSE(opened.empty());
    const auto nonce = QUrlQuery(opened.back()).queryItemValue("nonce").toStdString();
    ASSERT_TRUE(linker->handleCallback(QString::fromStdString("tamberlowen://link?nonce=" + nonce + "&code=" + code)));
    ASSERT_TRUE(waitForState(AccountState::Kind::linked)) << linker->state().message;
  }

  QCoreApplication &application = farhand::testing::testApplication();
  std::filesystem::path folder;
  InMemoryDeviceKeyStore deviceKeys;
  std::unique_ptr<IdentityStore> identity;
  TestService service;
  std::shared_ptr<InMemoryDeviceTokenStore> tokenBlobs = std::make_shared<InMemoryDeviceTokenStore>();
  std::shared_ptr<InMemoryDeviceTokenStore> pendingBlobs = std::make_shared<InMemoryDeviceTokenStore>();
  std::vector<QUrl> opened;
  // Both records behind one gate, for linkers made over them.
  StoreGate gate;
  std::shared_ptr<GatedStore> gatedTokens = std::make_shared<GatedStore>(gate, tokenBlobs);
  std::shared_ptr<GatedStore> gatedPending = std::make_shared<GatedStore>(gate, pendingBlobs);
  // The linker's store runner (none: every store call at once, on this thread); a linker using
  // `threaded` goes before it.
  ThreadedRunner threaded;
  AccountLinker::StoreRunner storeRunner;
  std::unique_ptr<AccountLinker> linker;
};

TEST_F(AccountLinkerTest, SignsInThroughTheBrowserAndTheCallback) {
  int changes = 0;
  QObject::connect(linker.get(), &AccountLinker::stateChanged, [&] { ++changes; });
  linker->beginLink();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(linker->state(), AccountState::linking());
  EXPECT_TRUE(linker->hasPendingLink());
  const auto page = opened[0];
  EXPECT_EQ(page.toString(QUrl::RemoveQuery).toStdString(), "https://web.example/app/link");
  const auto query = page.query(QUrl::FullyEncoded).toStdString();
  const auto nonce = QUrlQuery(page).queryItemValue("nonce").toStdString();
  EXPECT_EQ(nonce.size(), 43u);
  EXPECT_EQ(nonce.find_first_of("+/="), std::string::npos);
  EXPECT_EQ(query.rfind("nonce=" + nonce + "&device=", 0), 0u) << query;
  // The key's "+" and "=" travel escaped.
  EXPECT_EQ(query.substr(query.find("&device=") + 8).find_first_of("+="), std::string::npos) << query;
  EXPECT_EQ(QUrlQuery(page).queryItemValue("device", QUrl::FullyDecoded).toStdString(), identity->publicKeyBase64());

  accounts().issueCode("SIGNIN-1", {"acc-1", "  me@example.com\n"});
  EXPECT_TRUE(linker->handleCallback(QString::fromStdString("tamberlowen://link?code=SIGNIN-1&nonce=" + nonce)));
  EXPECT_FALSE(linker->hasPendingLink());
  ASSERT_TRUE(waitForState(AccountState::Kind::linked)) << linker->state().message;

  const auto &device = *linker->state().device;
  EXPECT_EQ(linker->state().accountLabel, "me@example.com");
  EXPECT_EQ(device.deviceId, "123456789");
  EXPECT_EQ(device.pubkey, identity->publicKeyBase64());
  ASSERT_EQ(accounts().tokenRequests().size(), 1u);
  const auto &request = accounts().tokenRequests()[0];
  EXPECT_EQ(request["nonce"], nonce);
  EXPECT_EQ(request["platform"], "macos");
  EXPECT_EQ(request["hardwareId"], "HW-1");
  EXPECT_EQ(request["label"], FHConfig::current().deviceLabel.toStdString());
  const auto stored = storedToken();
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->deviceId, "123456789");
  EXPECT_TRUE(accounts().tokens().contains(stored->token));
  EXPECT_GE(changes, 3);

  // The same callback again finds no sign-in in progress and changes nothing.
  EXPECT_TRUE(linker->handleCallback(QString::fromStdString("tamberlowen://link?code=SIGNIN-1&nonce=" + nonce)));
  EXPECT_TRUE(linker->state().isLinked());
}

TEST_F(AccountLinkerTest, CallbacksThatEndTheAttempt) {
  struct Case {
    const char *name;
    std::string url;  // "NONCE" stands for the pending nonce
    bool result;
    AccountState state;
    bool attemptKept;
  };
  const std::vector<Case> cases = {
      {"another scheme", "https://link?nonce=NONCE&code=c", false, AccountState::linking(), true},
      {"another host", "tamberlowen://session?nonce=NONCE&code=c", false, AccountState::linking(), true},
      {"wrong nonce", "tamberlowen://link?nonce=other&code=c", true, AccountState::unlinked(), false},
      {"no code", "tamberlowen://link?nonce=NONCE", true,
       AccountState::error("That sign-in did not complete. Try again."), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    linker->beginLink();
    const auto nonce = QUrlQuery(opened.back()).queryItemValue("nonce");
    const auto url = QString::fromStdString(c.url).replace("NONCE", nonce);
    EXPECT_EQ(linker->handleCallback(url), c.result);
    EXPECT_EQ(linker->state(), c.state);
    EXPECT_EQ(linker->hasPendingLink(), c.attemptKept);
    linker->cancelLink();
  }
  EXPECT_TRUE(accounts().tokenRequests().empty());
}

TEST_F(AccountLinkerTest, JudgesCallbacks) {
  const auto start = Clock::now();
  const std::string pending = "n0nce_-";
  struct Case {
    const char *url;
    std::optional<std::string> nonce;
    Clock::duration after;
    LinkCallbackVerdict verdict;
  };
  const std::vector<Case> cases = {
      {"tamberlowen://link?nonce=n0nce_-&code=abc", pending, 899s, LinkCallbackVerdict::accepted("abc", pending)},
      {"tamberlowen://link/?code=abc&nonce=n0nce_-&nonce=x", pending, -5s,
       LinkCallbackVerdict::accepted("abc", pending)},
      {"tamberlowen://link?nonce=n0nce_-&code=abc", pending, 900s, LinkCallbackVerdict::of(Kind::expired)},
      {"Tamberlowen://link?nonce=n0nce_-&code=abc", pending, 1s, LinkCallbackVerdict::of(Kind::notOurs)},
      {"tamberlowem://link?nonce=n0nce_-&code=abc", pending, 1s, LinkCallbackVerdict::of(Kind::notOurs)},
      {"tamberlowen://LINK?nonce=n0nce_-&code=abc", pending, 1s, LinkCallbackVerdict::of(Kind::notOurs)},
      {"tamberlowen://linked?nonce=n0nce_-&code=abc", pending, 1s, LinkCallbackVerdict::of(Kind::notOurs)},
      {"tamberlowen://link:443?nonce=n0nce_-&code=abc", pending, 1s, LinkCallbackVerdict::of(Kind::notOurs)},
      {"link?nonce=n0nce_-&code=abc", pending, 1s, LinkCallbackVerdict::of(Kind::notOurs)},
      {"tamberlowen://link?nonce=n0nce_-&code=abc", std::nullopt, 1s, LinkCallbackVerdict::of(Kind::noAttempt)},
      {"tamberlowen://link?nonce=&code=abc", pending, 1s, LinkCallbackVerdict::of(Kind::nonceMismatch)},
      {"tamberlowen://link?code=abc", pending, 1s, LinkCallbackVerdict::of(Kind::nonceMismatch)},
      {"tamberlowen://link?nonce=n0nce_-x&code=abc", pending, 1s, LinkCallbackVerdict::of(Kind::nonceMismatch)},
      {"tamberlowen://link?nonce=n0nce_-&code=", pending, 1s, LinkCallbackVerdict::of(Kind::missingCode)},
      {"tamberlowen://link?nonce=n0nce_-", pending, 1s, LinkCallbackVerdict::of(Kind::missingCode)},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(AccountLinker::verdict(c.url, c.nonce, c.nonce ? std::optional(start) : std::nullopt, start + c.after),
              c.verdict)
        << c.url;
  }
  EXPECT_TRUE(AccountLinker::constantTimeEquals("", ""));
  EXPECT_TRUE(AccountLinker::constantTimeEquals("abc", "abc"));
  EXPECT_FALSE(AccountLinker::constantTimeEquals("abc", "abd"));
  EXPECT_FALSE(AccountLinker::constantTimeEquals("abc", "abcd"));
}

TEST_F(AccountLinkerTest, SmallRules) {
  const auto gone = [](APIErrorCode code, std::optional<std::string> reason) {
    return AccountLinker::unlinkIsDone(APIError(std::move(code), "m", std::nullopt, std::move(reason)));
  };
  EXPECT_TRUE(gone(APIErrorCode::Kind::unauthenticated, std::nullopt));
  EXPECT_TRUE(gone(APIErrorCode::Kind::notFound, std::nullopt));
  EXPECT_TRUE(gone(APIErrorCode::Kind::forbidden, "revoked"));
  EXPECT_TRUE(gone(APIErrorCode::Kind::forbidden, "unlinked"));
  EXPECT_FALSE(gone(APIErrorCode::Kind::forbidden, "Revoked"));
  EXPECT_FALSE(gone(APIErrorCode::Kind::forbidden, std::nullopt));
  EXPECT_FALSE(gone(APIErrorCode::Kind::serverFault, std::nullopt));

  DeviceToken token{"t", "1", "a", std::nullopt, 0};
  EXPECT_EQ(AccountLinker::accountLabel(token), std::nullopt);
  token.accountEmail = " \t\n ";
  EXPECT_EQ(AccountLinker::accountLabel(token), std::nullopt);
  token.accountEmail = "\n me@example.com ";
  EXPECT_EQ(AccountLinker::accountLabel(token), "me@example.com");

  const BackendOverrides none;
  const std::vector<std::pair<const char *, const char *>> origins = {
      {"https://api.tamberlowen.com", "https://tamberlowen.com"},
      {"https://api.example.test:8443/base", "https://example.test:8443/base"},
      {"https://apix.example.test", "https://apix.example.test"},
      {"http://127.0.0.1:9000", "http://127.0.0.1:9000"},
  };
  for (const auto &[api, web] : origins) {
    EXPECT_EQ(AccountLinker::defaultWebBaseURL(QUrl(api), none), QUrl(web)) << api;
  }
  BackendOverrides overridden;
  overridden.webBaseURL = WrittenURL::parse("https://web.example");
  EXPECT_EQ(AccountLinker::defaultWebBaseURL(QUrl("https://api.tamberlowen.com"), overridden),
            QUrl("https://web.example"));
  EXPECT_FALSE(AccountLinker::platformSerialNumber().empty());
}

TEST_F(AccountLinkerTest, RestoreRefreshesATokenNearItsExpiryBeforeFetchingTheRecord) {
  run(linker->restore());
  EXPECT_EQ(linker->state(), AccountState::unlinked());
  EXPECT_TRUE(serviceLog().empty());

  for (const auto &[left, refreshed] : {std::pair{8 * 24h, false}, std::pair{6 * 24h, true}}) {
    SCOPED_TRACE(refreshed ? "six days left" : "eight days left");
    const auto token = storeLinkedToken(left);
    const auto before = serviceLog().size();
    makeLinker();
    run(linker->restore());
    ASSERT_TRUE(linker->state().isLinked()) << linker->state().message;
    EXPECT_EQ(linker->state().device->label, "Desk");
    const auto log = serviceLog();
    std::vector<std::string> expected = {"GET /v1/devices/123456789"};
    if (refreshed)
      expected.insert(expected.begin(), {"POST /v1/auth/device/challenge", "POST /v1/auth/device/refresh"});
    EXPECT_EQ(std::vector(log.begin() + static_cast<long>(before), log.end()), expected);
    EXPECT_EQ(storedToken()->token != token.token, refreshed);
  }
}

TEST_F(AccountLinkerTest, AFailedRefreshStillFetchesTheRecordWithTheOldToken) {
  const auto token = storeLinkedToken(2 * 24h);
  accounts().failNext("POST /v1/auth/device/refresh", failure("bad_request"));
  run(linker->restore());
  EXPECT_TRUE(linker->state().isLinked());
  EXPECT_EQ(storedToken(), token);
  // The old token is the only one the service knows, so the record was fetched with it.
  EXPECT_EQ(accounts().tokens().size(), 1u);
  EXPECT_TRUE(accounts().tokens().contains(token.token));
}

TEST_F(AccountLinkerTest, AnUnauthenticatedFetchRefreshesOnceThenSignsOut) {
  storeLinkedToken(30 * 24h);
  accounts().failNext("GET /v1/devices/", failure("unauthenticated"));
  run(linker->restore());
  EXPECT_TRUE(linker->state().isLinked());
  EXPECT_EQ(serviceLog(), (std::vector<std::string>{"GET /v1/devices/123456789", "POST /v1/auth/device/challenge",
                                                     "POST /v1/auth/device/refresh", "GET /v1/devices/123456789"}));

  accounts().failNext("GET /v1/devices/", failure("unauthenticated"));
  accounts().failNext("GET /v1/devices/", failure("unauthenticated"));
  run(linker->restore());
  EXPECT_EQ(linker->state(), AccountState::error(signedOut));
  EXPECT_EQ(storedToken(), std::nullopt);
}

TEST_F(AccountLinkerTest, TheServiceRefusingTheDevice) {
  struct Case {
    const char *name;
    HttpResponse answer;
    AccountState state;
    bool tokenKept;
  };
  const std::vector<Case> cases = {
      {"revoked", failure("forbidden", "revoked"), AccountState::unlinked(), false},
      {"unlinked", failure("forbidden", "unlinked"), AccountState::unlinked(), false},
      {"forbidden otherwise", failure("forbidden"), AccountState::error("failed: forbidden"), true},
      {"rate limited", failure("rate_limited"), AccountState::error("failed: rate_limited"), true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    storeLinkedToken(30 * 24h);
    makeLinker();
    accounts().failNext("GET /v1/devices/", c.answer);
    run(linker->restore());
    EXPECT_EQ(linker->state(), c.state);
    EXPECT_EQ(storedToken().has_value(), c.tokenKept);
  }
}

TEST_F(AccountLinkerTest, AnUnreadableStoredTokenIsShownAndKept) {
  tokenBlobs->blob = std::vector<std::uint8_t>{'{', '}'};
  run(linker->restore());
  EXPECT_EQ(linker->state(), AccountState::error("This computer's stored account token could not be read (it is not in "
                                                 "the expected format)."));
  EXPECT_EQ(tokenBlobs->blob, (std::vector<std::uint8_t>{'{', '}'}));
}

TEST_F(AccountLinkerTest, SignsOutAndForgetsTheToken) {
  run(linker->unlink());
  EXPECT_EQ(linker->state(), AccountState::unlinked());
  EXPECT_TRUE(serviceLog().empty());

  signIn();
  run(linker->unlink());
  EXPECT_EQ(linker->state(), AccountState::unlinked());
  EXPECT_EQ(storedToken(), std::nullopt);
  EXPECT_FALSE(linker->hasPendingUnlink());
  EXPECT_TRUE(accounts().devices().empty());
}

TEST_F(AccountLinkerTest, AnUnfinishedSignOutIsQueuedAndCompletedLater) {
  signIn();
  const auto token = *storedToken();
  accounts().failNext("DELETE /v1/devices/", failure("not_found"));
  run(linker->unlink());
  EXPECT_EQ(linker->state(), AccountState::error(AccountLinker::signOutUnfinished));
  EXPECT_EQ(storedToken(), token);
  EXPECT_EQ(PendingUnlinkStore(pendingBlobs).load(), (PendingUnlink{token.deviceId, token.token}));

  // A queued sign-out that fails again does not stop the restore.
  accounts().failNext("DELETE /v1/devices/", failure("internal"));
  accounts().failNext("DELETE /v1/devices/", failure("internal"));
  accounts().failNext("DELETE /v1/devices/", failure("internal"));
  run(linker->restore());
  EXPECT_TRUE(linker->state().isLinked());
  EXPECT_TRUE(linker->hasPendingUnlink());

  run(linker->restore());
  EXPECT_EQ(linker->state(), AccountState::unlinked());
  EXPECT_FALSE(linker->hasPendingUnlink());
  EXPECT_EQ(storedToken(), std::nullopt);
}

// A sign-out is finished only once the stored token is gone: until then it stays queued, the state
// says so, and no launch shows the account as linked.
TEST_F(AccountLinkerTest, ASignOutWhoseTokenCannotBeRemovedStaysQueuedAndTheNextLaunchIsNotLinked) {
  const auto tokenStore = std::make_shared<RemovalFailingStore>(tokenBlobs);
  makeLinker(tokenStore);
  signIn();
  const auto token = *storedToken();
  run(linker->unlink());
  EXPECT_EQ(linker->state(), AccountState::error(AccountLinker::signOutTokenKept));
  EXPECT_TRUE(accounts().devices().empty());  // the service took the sign-out
  EXPECT_EQ(storedToken(), token);
  EXPECT_EQ(PendingUnlinkStore(pendingBlobs).load(), (PendingUnlink{token.deviceId, token.token}));

  // The next launch, its store still refusing: not linked, still queued.
  makeLinker(tokenStore);
  run(linker->restore());
  EXPECT_EQ(linker->state(), AccountState::error(AccountLinker::signOutTokenKept));
  EXPECT_FALSE(linker->isLinked());
  EXPECT_TRUE(linker->hasPendingUnlink());

  // The launch after, with a store that removes again: signed out, nothing queued.
  tokenStore->failRemovals = false;
  makeLinker(tokenStore);
  run(linker->restore());
  EXPECT_EQ(linker->state(), AccountState::unlinked());
  EXPECT_EQ(storedToken(), std::nullopt);
  EXPECT_FALSE(linker->hasPendingUnlink());
}

// A queued sign-out whose record cannot be read is still queued: it is sent with the token held
// before a new sign-in starts, and without a token no sign-in starts.
TEST_F(AccountLinkerTest, AQueuedSignOutThatCannotBeReadIsNotTakenForNone) {
  const std::vector<std::uint8_t> unreadable{'{', '}'};
  signIn();
  // The next launch finds the queued record unreadable; a sign-in reads the queue first.
  pendingBlobs->blob = unreadable;
  makeLinker();
  opened.clear();
  linker->beginLink();
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(linker->hasPendingUnlink());
  ASSERT_TRUE(farhand::testing::runUntil([&] { return !opened.empty(); }, 10s));
  EXPECT_EQ(linker->state(), AccountState::linking());
  EXPECT_TRUE(accounts().devices().empty());
  EXPECT_EQ(storedToken(), std::nullopt);
  EXPECT_FALSE(linker->hasPendingUnlink());

  // And the launch after, with no token left to send it with.
  pendingBlobs->blob = unreadable;
  makeLinker();
  opened.clear();
  linker->beginLink();
  ASSERT_TRUE(waitForState(AccountState::Kind::error));
  EXPECT_EQ(linker->state(), AccountState::error(AccountLinker::signOutUnreadable));
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(linker->hasPendingUnlink());
  EXPECT_EQ(pendingBlobs->blob, unreadable);
}

TEST_F(AccountLinkerTest, SignInWaitsForAQueuedSignOut) {
  signIn();
  accounts().failNext("DELETE /v1/devices/", failure("unavailable", std::nullopt, 0));
  accounts().failNext("DELETE /v1/devices/", failure("unavailable", std::nullopt, 0));
  run(linker->unlink());
  ASSERT_TRUE(linker->hasPendingUnlink());
  opened.clear();

  linker->beginLink();
  linker->beginLink();
  EXPECT_TRUE(opened.empty());
  ASSERT_TRUE(farhand::testing::runUntil([&] { return !opened.empty(); }, 10s));
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_EQ(linker->state(), AccountState::linking());
  EXPECT_FALSE(linker->hasPendingUnlink());
  const auto log = serviceLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), "DELETE /v1/devices/123456789"), 3);
}

TEST_F(AccountLinkerTest, CancellingWithATokenRestoresTheLinkedState) {
  signIn();
  linker->beginLink();
  EXPECT_TRUE(linker->state().isLinking());
  linker->cancelLink();
  EXPECT_FALSE(linker->hasPendingLink());
  ASSERT_TRUE(waitForState(AccountState::Kind::linked));
}

TEST_F(AccountLinkerTest, NoTokenCodeOrNonceReachesTheLog) {
  CapturedStandardError captured;
  accounts().setTokenLifetime(24h);  // the next restore refreshes
  signIn("SIGNIN-SECRET-CODE");
  const auto first = *storedToken();
  run(linker->restore());
  const auto second = *storedToken();
  run(linker->unlink());
  const auto log = captured.text();
  EXPECT_NE(first.token, second.token);
  EXPECT_NE(log.find("[fh] INFO account: linked device 123456789\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[fh] INFO account: refreshed the device token for 123456789\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[fh] INFO account: opening browser sign-in at https://web.example/app/link\n"), std::string::npos)
      << log;
  for (const auto &secret : {first.token, second.token, std::string("SIGNIN-SECRET-CODE")}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
  for (const auto &request : accounts().tokenRequests()) {
    EXPECT_EQ(log.find(request["nonce"].get<std::string>()), std::string::npos);
  }
}

// Store calls run by the application's kind of runner: each on another thread, one at a time, while
// the main thread goes on with the linker as it was; the outcome is the one of calls made in place.
TEST_F(AccountLinkerTest, StoreCallsRunAwayFromTheMainThreadWithTheInPlaceOutcome) {
  struct Outcome {
    AccountState state;
    std::vector<std::string> requests;
    bool tokenReplaced;
  };
  // A launch restoring a token six days from its expiry: the queue and the token are read, the
  // token refreshed and the new one saved, the record fetched.
  const auto launch = [&](bool awayFromTheMainThread) {
    const auto token = storeLinkedToken(6 * 24h);
    const auto before = serviceLog().size();
    const int callsBefore = gate.calls();
    storeRunner = awayFromTheMainThread ? threaded.runner() : AccountLinker::StoreRunner();
    if (awayFromTheMainThread) gate.shut();
    makeLinker(gatedTokens, gatedPending);
    auto restoring = linker->restore();
    if (awayFromTheMainThread) {
      // The first store call waits at the gate on its thread; the main thread goes on meanwhile.
      EXPECT_TRUE(farhand::testing::runUntil([&] { return gate.waiting() == 1; }, 10s));
      bool turned = false;
      QTimer::singleShot(0, [&] { turned = true; });
      EXPECT_TRUE(farhand::testing::runUntil([&] { return turned; }, 10s));
      EXPECT_FALSE(restoring.isReady());
      EXPECT_EQ(linker->state(), AccountState::unlinked());
      EXPECT_FALSE(linker->hasPendingUnlink());
      EXPECT_EQ(serviceLog().size(), before);
      EXPECT_EQ(gate.calls(), callsBefore + 1);
      gate.open();
    }
    EXPECT_TRUE(farhand::testing::runUntil([&] { return restoring.isReady(); }, 10s));
    EXPECT_EQ(gate.calls(), callsBefore + 3);
    const auto log = serviceLog();
    // The state, the service's times of the record aside.
    auto state = linker->state();
    if (state.device) state.device->createdAt = state.device->linkedAt = state.device->lastSeen = 0;
    return Outcome{state, std::vector(log.begin() + static_cast<long>(before), log.end()), storedToken() != token};
  };

  const auto inPlace = launch(false);
  EXPECT_EQ(gate.onBuildingThread(), 3);
  ASSERT_TRUE(inPlace.state.isLinked()) << inPlace.state.message;
  EXPECT_TRUE(inPlace.tokenReplaced);

  const auto away = launch(true);
  EXPECT_EQ(gate.onBuildingThread(), 3) << "no store call of the second launch ran on the main thread";
  EXPECT_EQ(threaded.handedOver(), 3);
  EXPECT_EQ(threaded.ended(), 3);
  EXPECT_EQ(gate.mostInside(), 1);
  EXPECT_EQ(gate.timedOut(), 0);
  EXPECT_EQ(away.state, inPlace.state);
  EXPECT_EQ(away.requests, inPlace.requests);
  EXPECT_TRUE(away.tokenReplaced);
}

// A linker that goes while a store call of it is under way: the call ends on its thread, its end
// comes back to the main thread and goes no further (the restore's next step, reading the token, is
// never handed over), and the operation ends.
TEST_F(AccountLinkerTest, ALinkerThatGoesDuringAStoreCallDropsWhatFollows) {
  storeLinkedToken(30 * 24h);
  storeRunner = threaded.runner();
  gate.shut();
  makeLinker(gatedTokens, gatedPending);
  auto restoring = linker->restore();
  ASSERT_TRUE(farhand::testing::runUntil([&] { return gate.waiting() == 1; }, 10s));

  linker.reset();
  gate.open();
  ASSERT_TRUE(farhand::testing::runUntil([&] { return threaded.ended() == 1; }, 10s));
  EXPECT_TRUE(restoring.isReady());
  EXPECT_EQ(threaded.handedOver(), 1);
  EXPECT_EQ(gate.calls(), 1);
  EXPECT_EQ(gate.timedOut(), 0);
}

}  // namespace
