// The account linker's background token refresh: its schedule on a manual clock, retries after a
// failure, a refused token, waiting for a token, one refresh at a time, and its end with the
// linker. The account API runs on loopback; time of the loop is the manual clock, started at the
// real time so the service's token lifetimes and the loop's plan agree.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "FarHandCore/Account/AccountLinker.h"
#include "FarHandCore/Account/InMemoryDeviceTokenStore.h"
#include "FarHandCore/Identity/IdentityStore.h"
#include "FarHandCore/Identity/InMemoryDeviceKeyStore.h"
#include "FarHandCore/Identity/InMemorySecretStore.h"
#include "ManualCoordinatorClock.h"
#include "QtTestLoop.h"
#include "AccountService.h"
#include "TestService.h"

namespace {

using namespace farhand;
using farhand::testservice::AccountService;
using farhand::testservice::HttpResponse;
using farhand::testservice::TestService;
using farhand::testing::ManualCoordinatorClock;
using namespace std::chrono_literals;
using TolvaneCore::CoreDate;
using TolvaneCore::CoreSeconds;

constexpr std::chrono::seconds day{86'400};

// The real time in whole seconds (a token's expiry is kept in milliseconds).
CoreDate realNow() {
  return std::chrono::time_point_cast<CoreSeconds>(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

// The moment a wait falls due may lie a rounding step past the planned second.
constexpr CoreSeconds justPast = 1ms;

TEST(AccountRefreshPlan, WakesAtTheEarlierOfAWeekBeforeExpiryAndTheMidpoint) {
  const CoreDate now = CoreDate(CoreSeconds(1.8e9));
  struct Case {
    const char *name;
    CoreSeconds left;
    std::optional<CoreSeconds> sinceLastAttempt;
    CoreSeconds expectedWait;
  };
  const std::vector<Case> cases = {
      {"thirty days left: the midpoint", 30 * day, std::nullopt, 15 * day},
      {"ten days left: a week before expiry", 10 * day, std::nullopt, 3 * day},
      {"an hour left: at once", 3600s, std::nullopt, 3600s - 7 * day},
      {"an hour left, tried 10 s ago: 60 s after that attempt", 3600s, 10s, 50s},
      {"thirty days left, tried long ago: the midpoint", 30 * day, 2 * day, 15 * day},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<CoreDate> last;
    if (c.sinceLastAttempt) last = now - *c.sinceLastAttempt;
    EXPECT_EQ(AccountLinker::nextRefresh(now, now + c.left, last, 60s) - now, c.expectedWait);
  }
}

TEST(AccountRefreshPlan, RetriesDoubleFromOneMinuteToOneHour) {
  const std::vector<std::pair<int, std::chrono::seconds>> cases = {
      {1, 60s}, {2, 120s}, {3, 240s}, {6, 1920s}, {7, 3600s}, {12, 3600s}};
  for (const auto &[failures, delay] : cases)
    EXPECT_EQ(AccountLinker::retryDelay(failures), delay) << failures;
}

class AccountRefreshLoopTest : public ::testing::Test {
 protected:
  AccountRefreshLoopTest() {
    EXPECT_TRUE(service.listen());
    char pattern[] = "/tmp/account-refresh.XXXXXX";
    folder = ::mkdtemp(pattern);
    identity = std::make_unique<IdentityStore>(IdentityFileStore(folder / "identity"), deviceKeys,
                                               SecretStore(std::make_shared<InMemorySecretStore>()), true);
    linker = std::make_unique<AccountLinker>(
        *identity,
        APIClient(service.httpOrigin(), APIClient::defaultSession(), "macos/1",
                  [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; }),
        DeviceTokenStore(tokenBlobs), PendingUnlinkStore(pendingBlobs), AccountLinker::StoreRunner(),
        QUrl("https://web.example/app"), [](const QUrl &) {}, [] { return std::string("HW-1"); });
    linker->setClock(clock);
  }
  ~AccountRefreshLoopTest() override {
    linker.reset();
    farhand::testing::settle();
    identity.reset();
    std::filesystem::remove_all(folder);
  }

  // A linked device with a stored token of this lifetime; restored.
  void restoreLinked(std::chrono::seconds left) {
    service.accounts().linkDevice("123456789", AccountService::Device{identity->publicKeyBase64(), "Desk", ""},
                                  AccountService::Account{"acc-1", "me@example.com"});
    const auto expiresAt = TolvaneCore::coreMilliseconds(clock->now() + CoreSeconds(left));
    const DeviceToken token{service.accounts().grantToken("123456789", expiresAt), "123456789", "acc-1", "me@example.com",
                            expiresAt};
    DeviceTokenStore(tokenBlobs).save(token);
    QCoro::waitFor(linker->restore());
    ASSERT_TRUE(linker->state().isLinked()) << linker->state().message;
  }

  int refreshes() const {
    const auto log = service.accounts().log();
    return static_cast<int>(std::count(log.begin(), log.end(), "POST /v1/auth/device/refresh"));
  }
  // Moves the clock and lets the loop act; waits (bounded) for `expected` refreshes in all.
  bool advanceAndExpect(CoreSeconds by, int expected) {
    clock->advance(by);
    farhand::testing::settle();
    const bool reached =
        farhand::testing::runUntil([&] { return refreshes() >= expected && !linker->isRefreshInFlight(); }, 10s);
    farhand::testing::settle();
    return reached && refreshes() == expected;
  }
  std::optional<DeviceToken> storedToken() { return DeviceTokenStore(tokenBlobs).load(); }

  QCoreApplication &application = farhand::testing::testApplication();
  std::filesystem::path folder;
  InMemoryDeviceKeyStore deviceKeys;
  std::unique_ptr<IdentityStore> identity;
  TestService service;
  std::shared_ptr<InMemoryDeviceTokenStore> tokenBlobs = std::make_shared<InMemoryDeviceTokenStore>();
  std::shared_ptr<InMemoryDeviceTokenStore> pendingBlobs = std::make_shared<InMemoryDeviceTokenStore>();
  std::shared_ptr<ManualCoordinatorClock> clock = std::make_shared<ManualCoordinatorClock>(realNow());
  std::unique_ptr<AccountLinker> linker;
};

TEST_F(AccountRefreshLoopTest, RefreshesAtTheMidpointAndNeverChangesTheState) {
  service.accounts().setTokenLifetime(30 * day);
  restoreLinked(30 * day);
  const auto linked = linker->state();
  linker->startRefreshing();
  linker->startRefreshing();  // once only
  EXPECT_TRUE(advanceAndExpect(15 * day - 1s, 0));
  EXPECT_TRUE(advanceAndExpect(1s + justPast, 1));
  EXPECT_EQ(linker->state(), linked);
  const auto refreshed = storedToken();
  ASSERT_TRUE(refreshed);
  // The new token (30 days from the service's real now, 15 days from the loop's) is refreshed
  // at its own midpoint, 7.5 days on.
  EXPECT_TRUE(advanceAndExpect(7 * day, 1));
  EXPECT_TRUE(advanceAndExpect(day, 2));
  EXPECT_EQ(linker->state(), linked);
  EXPECT_NE(storedToken()->token, refreshed->token);
}

TEST_F(AccountRefreshLoopTest, AnyOtherFailureKeepsTheTokenAndRetriesWithDoublingDelays) {
  restoreLinked(30 * day);
  const auto token = storedToken();
  for (int attempt = 0; attempt < 3; ++attempt)
    service.accounts().failNext("POST /v1/auth/device/refresh", HttpResponse::error("bad_request", "failed: bad_request"));
  linker->startRefreshing();
  EXPECT_TRUE(advanceAndExpect(15 * day + justPast, 1));
  EXPECT_EQ(storedToken(), token);
  EXPECT_TRUE(advanceAndExpect(59s, 1));
  EXPECT_TRUE(advanceAndExpect(1s + justPast, 2));
  EXPECT_TRUE(advanceAndExpect(119s, 2));
  EXPECT_TRUE(advanceAndExpect(1s + justPast, 3));
  EXPECT_TRUE(advanceAndExpect(239s, 3));
  EXPECT_TRUE(advanceAndExpect(1s + justPast, 4));  // the fourth attempt succeeds
  EXPECT_TRUE(linker->state().isLinked());
  ASSERT_TRUE(storedToken());
  EXPECT_NE(storedToken()->token, token->token);
}

TEST_F(AccountRefreshLoopTest, ARefusedTokenGoesToTheLinkersHandlingAndTheLoopWaitsForANewOne) {
  struct Case {
    const char *name;
    HttpResponse refusal;
    AccountState expected;
  };
  const std::vector<Case> cases = {
      {"unauthenticated", HttpResponse::error("unauthenticated", "failed: unauthenticated"),
       AccountState::error("This computer is signed out. Sign in again to host it.")},
      {"forbidden as revoked", HttpResponse::error("forbidden", "failed: forbidden", "revoked"),
       AccountState::unlinked()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    restoreLinked(30 * day);
    service.accounts().failNext("POST /v1/auth/device/refresh", c.refusal);
    const int before = refreshes();
    linker->startRefreshing();
    EXPECT_TRUE(advanceAndExpect(15 * day + justPast, before + 1));
    EXPECT_EQ(linker->state(), c.expected);
    EXPECT_FALSE(storedToken());
    EXPECT_TRUE(advanceAndExpect(30 * day, before + 1));
  }
}

TEST_F(AccountRefreshLoopTest, WithoutATokenTheLoopWaitsUntilOneIsHeld) {
  QCoro::waitFor(linker->restore());
  ASSERT_EQ(linker->state(), AccountState::unlinked());
  linker->startRefreshing();
  EXPECT_TRUE(advanceAndExpect(400 * day, 0));
  // A token appears (a restore finds one); the loop plans for it at once.
  restoreLinked(day);
  EXPECT_TRUE(advanceAndExpect(0s, 1));
}

TEST_F(AccountRefreshLoopTest, OneRefreshAtATime) {
  service.accounts().linkDevice("123456789", AccountService::Device{identity->publicKeyBase64(), "Desk", ""},
                                AccountService::Account{"acc-1", "me@example.com"});
  const auto expiresAt = TolvaneCore::coreMilliseconds(clock->now() + CoreSeconds(day));
  DeviceTokenStore(tokenBlobs).save(
      DeviceToken{service.accounts().grantToken("123456789", expiresAt), "123456789", "acc-1", std::nullopt, expiresAt});
  // Two restores at once (start-up and the account card's retry) and the loop share one refresh.
  auto first = linker->restore();
  auto second = linker->restore();
  linker->startRefreshing();
  ASSERT_TRUE(farhand::testing::runUntil([&] { return linker->state().isLinked(); }, 10s));
  farhand::testing::settle();
  EXPECT_EQ(refreshes(), 1);
  // The loop's next attempt keeps its distance from the last one.
  EXPECT_TRUE(advanceAndExpect(59s, 1));
}

TEST_F(AccountRefreshLoopTest, TheLoopEndsWithItsLinker) {
  restoreLinked(30 * day);
  linker->startRefreshing();
  farhand::testing::settle();
  EXPECT_EQ(clock->pendingSleeps(), 1u);
  linker.reset();
  farhand::testing::settle();
  EXPECT_EQ(clock->pendingSleeps(), 0u);
  clock->advance(60 * day);
  farhand::testing::settle();
  EXPECT_EQ(refreshes(), 0);
}

}  // namespace
