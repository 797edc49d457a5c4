// The REST client against a real HTTP server on loopback: the requests it sends, the retry rule,
// how answers and failures come back, redirects and cookies.
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QNetworkAccessManager>
#include <functional>
#include <nlohmann/json.hpp>

#include "FarHandCore/Account/APIClient.h"
#include "FarHandCore/Account/APIError.h"
#include "QtTestLoop.h"
#include "ScriptedHTTPServer.h"
#include "TaskOutcome.h"

namespace {

using namespace farhand;
using farhand::testing::ScriptedHTTPServer;
using nlohmann::json;
using std::chrono::milliseconds;
using Response = ScriptedHTTPServer::Response;

// The one body answers both token calls and the refresh call. Its expiresAt does not fit in 32
// bits, so reading it back exactly also checks the width of that field.
constexpr const char *grantJSON =
    R"({"deviceToken":"tok-1","expiresAt":1800000000000,"deviceId":"123456789","accountId":"acc"})";
constexpr const char *challengeJSON = R"({"nonce":"AAEC"})";
constexpr const char *releaseJSON =
    R"({"version":"1.2","build":"120","minimumOS":"12.0","url":"https://x/y.dmg","sha256":"ab","size":5,)"
    R"("publishedAt":7,"critical":false})";

class APIClientTest : public ::testing::Test {
 protected:
  // The application exists before the server's sockets are made.
  QCoreApplication &application = farhand::testing::testApplication();

  // An empty base stands for the fixture's own server. The last argument replaces the real pause
  // between attempts: it notes the length asked for and finishes at once, so a case with a 30 s
  // wait takes no time. The function holds this fixture's address, so a client must not outlive
  // the test.
  APIClient client(const std::string &base = {}) {
    return APIClient(QUrl(QString::fromStdString(base.empty() ? server.origin() : base)), APIClient::defaultSession(),
                     "macos/9.9.9", [this](milliseconds wait) -> QCoro::Task<> {
                       waits.push_back(wait);
                       co_return;
                     });
  }

  // The task's value; a thrown APIError fails the test.
  template <typename T>
  static auto run(QCoro::Task<T> task) {
    // The task is driven to its end here, so the tests read as plain sequential code, and its
    // error comes back as a value instead of an exception.
    auto outcome = farhand::testing::outcomeOf<APIError>(std::move(task));
    if (outcome.error) ADD_FAILURE() << "the call failed: " << outcome.error->message;
    using Value = typename decltype(outcome.value)::value_type;
    // ADD_FAILURE marks the test as failed but does not stop it, so a default-built value is
    // handed back and the remaining checks still run.
    return outcome.value.value_or(Value{});
  }

  // The APIError the task threw.
  template <typename T>
  static APIError failureOf(QCoro::Task<T> task) {
    auto outcome = farhand::testing::outcomeOf<APIError>(std::move(task));
    if (!outcome.error) ADD_FAILURE() << "the call succeeded";
    // The placeholder error keeps the caller going after an unexpected success; its text shows up
    // in whatever comparison fails next.
    return outcome.error.value_or(APIError::transport("(no failure)"));
  }

  ScriptedHTTPServer server;
  // Pauses the client asked for, in order. They add up over all the calls of one test, so a test
  // with several cases clears them between cases.
  std::vector<milliseconds> waits;
};

TEST_F(APIClientTest, SendsEachCallWithItsMethodPathHeadersAndBody) {
  // One call and the request it must produce. An empty optional is a claim too: that header, or
  // the body together with its content type, must be missing from the request.
  struct Case {
    const char *name;
    std::function<void(const APIClient &)> call;
    Response answer;
    const char *method;
    const char *target;
    std::optional<json> body;
    std::optional<const char *> authorization;
    std::optional<const char *> idempotencyKey;
  };
  // Some inputs are chosen for their encoding. "p+/=" must arrive unchanged in the JSON body, and
  // in the device id "12 3/4" the space becomes %20 while the slash stays as it is. The two token
  // cases differ in the label: nullopt leaves the member out, whereas an empty string is sent as
  // "".
  const std::vector<Case> cases = {
      {"challenge by code", [](const APIClient &c) { run(c.deviceChallengeByCode("CODE-1")); },
       ScriptedHTTPServer::json(200, challengeJSON), "POST", "/v1/auth/device/challenge", json{{"code", "CODE-1"}},
       std::nullopt, std::nullopt},
      {"challenge by device", [](const APIClient &c) { run(c.deviceChallengeByDeviceId("123456789")); },
       ScriptedHTTPServer::json(200, challengeJSON), "POST", "/v1/auth/device/challenge",
       json{{"deviceId", "123456789"}}, std::nullopt, std::nullopt},
      {"token without label",
       [](const APIClient &c) { run(c.deviceToken("c", "n", "p+/=", "s", "macos", "hw", std::nullopt, "KEY-1")); },
       ScriptedHTTPServer::json(200, grantJSON), "POST", "/v1/auth/device/token",
       json{{"code", "c"},
            {"nonce", "n"},
            {"pubkey", "p+/="},
            {"sig", "s"},
            {"platform", "macos"},
            {"hardwareId", "hw"}},
       std::nullopt, "KEY-1"},
      {"token with empty label",
       [](const APIClient &c) { run(c.deviceToken("c", "n", "p", "s", "macos", "hw", "", "KEY-2")); },
       ScriptedHTTPServer::json(200, grantJSON), "POST", "/v1/auth/device/token",
       json{{"code", "c"},
            {"nonce", "n"},
            {"pubkey", "p"},
            {"sig", "s"},
            {"platform", "macos"},
            {"hardwareId", "hw"},
            {"label", ""}},
       std::nullopt, "KEY-2"},
      {"refresh", [](const APIClient &c) { run(c.refreshDeviceToken("123456789", "n", "p", "s", "KEY-3")); },
       ScriptedHTTPServer::json(200, grantJSON), "POST", "/v1/auth/device/refresh",
       json{{"deviceId", "123456789"}, {"nonce", "n"}, {"pubkey", "p"}, {"sig", "s"}}, std::nullopt, "KEY-3"},
      {"device record", [](const APIClient &c) { run(c.device("12 3/4", "tok-9")); },
       ScriptedHTTPServer::json(200, R"({"deviceId":"123456789"})"), "GET", "/v1/devices/12%203/4", std::nullopt,
       "Bearer tok-9", std::nullopt},
      {"unlink", [](const APIClient &c) { run(c.unlinkDevice("123456789", "tok-9", "KEY-4")); }, Response{204, ""},
       "DELETE", "/v1/devices/123456789", std::nullopt, "Bearer tok-9", "KEY-4"},
      {"latest release",
       [](const APIClient &c) {
         // The ampersand inside the channel must become %26; sent as it is, it would end the
         // channel at "stable" and start another parameter.
         run(c.latestRelease(ReleaseTrack{"macos", "arm 64", "stable&beta"}));
       },
       ScriptedHTTPServer::json(200, releaseJSON), "GET",
       "/v1/app/releases/latest?platform=macos&arch=arm%2064&channel=stable%26beta", std::nullopt, std::nullopt,
       std::nullopt},
  };
  // The base URL's own path, query and fragment never reach a request.
  for (const std::string &base : {std::string(), server.origin() + "/api/v2/?x=1#f"}) {
    // Eight cases on two bases make sixteen requests, and the expected target is the same on both
    // bases.
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.name) + " on " + (base.empty() ? "the origin" : base));
      server.script({c.answer});
      // The server's list of requests keeps growing through the loop, so each case counts from
      // where the last one ended.
      const auto before = server.requests().size();
      c.call(client(base));
      // An assertion that ends the test, because back() would otherwise give the previous case's
      // request, or read an empty list. Exactly one more request also shows that a success is not
      // repeated.
      ASSERT_EQ(server.requests().size(), before + 1);
      const auto &request = server.requests().back();
      EXPECT_EQ(request.method, c.method);
      EXPECT_EQ(request.target, c.target);
      EXPECT_EQ(request.header("x-tamberlowen-client"), "macos/9.9.9");
      EXPECT_EQ(request.header("accept"), "application/json");
      // Presence is compared first and in both directions, so a header sent where none belongs
      // fails as surely as a missing one.
      EXPECT_EQ(request.hasHeader("authorization"), c.authorization.has_value());
      if (c.authorization) {
        EXPECT_EQ(request.header("authorization"), *c.authorization);
      }
      EXPECT_EQ(request.hasHeader("idempotency-key"), c.idempotencyKey.has_value());
      if (c.idempotencyKey) {
        EXPECT_EQ(request.header("idempotency-key"), *c.idempotencyKey);
      }
      EXPECT_FALSE(request.hasHeader("cookie"));
      if (c.body) {
        EXPECT_EQ(request.header("content-type"), "application/json; charset=utf-8");
        // Comparing parsed values makes member order and spacing irrelevant, while an additional
        // member still fails. That is how the case without a label proves that no label was sent.
        EXPECT_EQ(json::parse(request.body), *c.body);
      } else {
        EXPECT_TRUE(request.body.empty());
        EXPECT_FALSE(request.hasHeader("content-type"));
      }
    }
  }
}

TEST_F(APIClientTest, DecodesEachAnswer) {
  // The unknown member "extra" is skipped, and the challenge's last field, which the answer does
  // not give, stays empty.
  server.script({ScriptedHTTPServer::json(200, R"({"nonce":"AAEC","serverTime":5,"extra":[1]})")});
  EXPECT_EQ(run(client().deviceChallengeByCode("c")), (DeviceChallenge{"AAEC", 5, std::nullopt}));

  server.script({ScriptedHTTPServer::json(200, grantJSON)});
  const auto grant = run(client().refreshDeviceToken("d", "n", "p", "s", "k"));
  EXPECT_EQ(grant.deviceToken, "tok-1");
  EXPECT_EQ(grant.expiresAt, 1800000000000);

  server.script({ScriptedHTTPServer::json(200, R"({"deviceId":"123456789","label":"Desk"})")});
  EXPECT_EQ(run(client().device("123456789", "t")).label, "Desk");

  server.script({ScriptedHTTPServer::json(200, releaseJSON)});
  const auto release = run(client().latestRelease(ReleaseTrack{"macos", "arm64", "stable"}));
  // Must hold before the next line looks into the optional; an empty one there would be undefined
  // behaviour.
  ASSERT_TRUE(release.has_value());
  EXPECT_EQ(release->build, "120");

  // A successful sign-out's body is ignored, whatever it holds.
  for (const auto &answer : {Response{204, ""}, Response{200, "not json"}}) {
    server.script({answer});
    // An APIError would be reported by run() itself; the macro covers exceptions of other types.
    EXPECT_NO_THROW(run(client().unlinkDevice("1", "t", "k")));
  }
}

// The rule as the cases show it: an internal fault gets up to three attempts, with pauses of 500
// ms and 1000 ms unless the server names its own; an unavailable answer gets one repeat after the
// pause it names. Other failures are thrown at once.
TEST_F(APIClientTest, RetriesOnlyTheServiceFaultsAsTheRuleSays) {
  const auto internal = ScriptedHTTPServer::error(500, "internal");
  // The last argument is a piece of JSON put after the body's other members, hence its leading
  // comma.
  const auto unavailable2 = ScriptedHTTPServer::error(503, "unavailable", R"(,"retryAfterSec":2)");
  struct Case {
    const char *name;
    // When there are more attempts than answers, the last answer is given again: the first case
    // scripts one fault and expects it three times.
    std::vector<Response> answers;
    std::size_t attempts;
    // One entry fewer than the attempts, since a pause lies between two attempts and none follows
    // the last.
    std::vector<milliseconds> waits;
    std::optional<APIErrorCode::Kind> failure;  // none: the call succeeds
    // Looked at only when a failure is expected; the success cases leave this and the status
    // empty.
    std::optional<std::int64_t> retryAfterSec = std::nullopt;
    std::optional<int> httpStatus = std::nullopt;
  };
  // The header's 120 s is cut to a pause of 30 s, yet the error still reports 120. A value of -5
  // becomes a pause of 0. An unavailable answer that follows an internal one is thrown although it
  // names 2 s, as the one attempt it may follow is already used up. The HTML body shows that the
  // decoded code decides and not the status: a bare 503 is a transport failure and is not
  // repeated.
  const std::vector<Case> cases = {
      {"internal three times",
       {internal},
       3,
       {milliseconds(500), milliseconds(1000)},
       APIErrorCode::Kind::serverFault,
       std::nullopt,
       500},
      {"internal, then success",
       {internal, ScriptedHTTPServer::json(200, challengeJSON)},
       2,
       {milliseconds(500)},
       std::nullopt},
      {"unavailable twice with retryAfterSec 2",
       {unavailable2},
       2,
       {milliseconds(2000)},
       APIErrorCode::Kind::unavailable,
       2,
       503},
      {"unavailable with the header 120",
       {ScriptedHTTPServer::error(503, "unavailable", "", {{"Retry-After", "120"}})},
       2,
       {milliseconds(30000)},
       APIErrorCode::Kind::unavailable,
       120,
       503},
      {"internal with retryAfterSec 0, then success",
       {ScriptedHTTPServer::error(500, "internal", R"(,"retryAfterSec":0)"),
        ScriptedHTTPServer::json(200, challengeJSON)},
       2,
       {milliseconds(0)},
       std::nullopt},
      {"internal with a negative retryAfterSec",
       {ScriptedHTTPServer::error(500, "internal", R"(,"retryAfterSec":-5)"),
        ScriptedHTTPServer::json(200, challengeJSON)},
       2,
       {milliseconds(0)},
       std::nullopt},
      {"unavailable after internal is thrown",
       {internal, unavailable2},
       2,
       {milliseconds(500)},
       APIErrorCode::Kind::unavailable,
       2,
       503},
      {"an unreadable 503 body",
       {Response{503, "<html>busy</html>"}},
       1,
       {},
       APIErrorCode::Kind::transport,
       std::nullopt,
       503},
      {"rate limited",
       {ScriptedHTTPServer::error(429, "rate_limited", R"(,"retryAfterSec":9)")},
       1,
       {},
       APIErrorCode::Kind::rateLimited,
       9,
       429},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    server.script(c.answers);
    // Without this the pauses of earlier cases would be counted in the comparison at the end of
    // the loop.
    waits.clear();
    const auto before = server.requests().size();
    const auto api = client();
    if (c.failure) {
      const auto error = failureOf(api.deviceChallengeByCode("c"));
      EXPECT_EQ(error.code.kind(), *c.failure);
      EXPECT_EQ(error.retryAfterSec, c.retryAfterSec);
      EXPECT_EQ(error.httpStatus, c.httpStatus);
    } else {
      EXPECT_EQ(run(api.deviceChallengeByCode("c")).nonce, "AAEC");
    }
    EXPECT_EQ(server.requests().size() - before, c.attempts);
    EXPECT_EQ(waits, c.waits);
  }
}

// A sign is allowed, but the whole text must be digits after it: spaces are not trimmed, and
// fractions, hexadecimal and HTTP dates give no value. Both ends of the 64-bit range are read
// exactly, and one past the top gives no value instead of wrapping round or stopping at the limit.
TEST_F(APIClientTest, ReadsRetryAfterOnlyAsWholeSeconds) {
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
      {"120", 120},
      {"+7", 7},
      {"-3", -3},
      {"0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"1.5", std::nullopt},
      {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto &[header, expected] : cases) {
    EXPECT_EQ(APIClient::retryAfterSeconds(header), expected) << "'" << header << "'";
  }
}

TEST_F(APIClientTest, ReportsUnreadableAnswersAndReleaseAbsence) {
  // A 200 with an empty body holds no device record, so a good status alone does not make a call
  // succeed.
  server.script({Response{200, ""}});
  EXPECT_EQ(failureOf(client().device("1", "t")),
            APIError::transport("Tamberlowen sent back something unexpected. Try again in a moment."));
  // A member of the wrong type makes the whole answer unreadable.
  server.script({ScriptedHTTPServer::json(200, R"({"deviceId":"1","label":7})")});
  // The label may be left out, as the device record case above does, but a number in its place is
  // not treated as if it were missing.
  EXPECT_EQ(failureOf(client().device("1", "t")).code.kind(), APIErrorCode::Kind::transport);

  const ReleaseTrack track{"macos", "arm64", "stable"};
  // Two ways for the service to say that the track has no release: the code not_found, or a plain
  // JSON null. Both give an empty optional and no error.
  for (const auto &answer : {ScriptedHTTPServer::error(404, "not_found"), ScriptedHTTPServer::json(200, "null")}) {
    server.script({answer});
    EXPECT_EQ(run(client().latestRelease(track)), std::nullopt);
  }
  // The status 404 is not enough to mean absence. With another code, or with a body that cannot be
  // read, the call fails, so a wrong address is not mistaken for being up to date.
  server.script({ScriptedHTTPServer::error(404, "forbidden")});
  EXPECT_EQ(failureOf(client().latestRelease(track)).code.kind(), APIErrorCode::Kind::forbidden);
  server.script({Response{404, "Not Found"}});
  EXPECT_EQ(failureOf(client().latestRelease(track)).httpStatus, 404);
  server.script({ScriptedHTTPServer::json(200, R"({"version":"1"})")});
  EXPECT_EQ(failureOf(client().latestRelease(track)).code.kind(), APIErrorCode::Kind::transport);
}

TEST_F(APIClientTest, AServiceThatCannotBeReachedIsATransportFailure) {
  // Read while the server still listens and passed on below, so that client() does not ask a
  // closed server for its origin.
  const auto origin = server.origin();
  server.close();
  const auto error = failureOf(client(origin).deviceChallengeByCode("c"));
  EXPECT_EQ(error, APIError::transport("Could not reach Tamberlowen. Check this computer\u2019s internet connection."));
  // No pause was asked for: a failed connection is not tried again by the client.
  EXPECT_TRUE(waits.empty());
}

TEST_F(APIClientTest, FollowsRedirectsOnlyWithinTheOrigin) {
  ScriptedHTTPServer elsewhere([](const auto &) { return ScriptedHTTPServer::json(200, R"({"nonce":"AAEC"})"); });
  // Device 1 is sent to another path of this server, and any other target to the second server.
  // Both listen on loopback at the same time, so their origins differ at least in the port.
  server.setHandler([&](const ScriptedHTTPServer::Request &request) {
    if (request.target == "/moved") return ScriptedHTTPServer::json(200, R"({"deviceId":"1"})");
    if (request.target == "/v1/devices/1") return Response{302, "", {{"Location", "/moved"}}};
    return Response{302, "", {{"Location", elsewhere.origin() + "/v1/devices/2"}}};
  });
  EXPECT_EQ(run(client().device("1", "t")).deviceId, "1");
  // The last request is the one for /moved, so the token goes along when a redirect stays within
  // the origin.
  EXPECT_EQ(server.requests().back().header("authorization"), "Bearer t");

  const auto error = failureOf(client().device("2", "secret-token"));
  EXPECT_EQ(error.code.kind(), APIErrorCode::Kind::transport);
  // The failure alone would not show that the token stayed here; the second server must not have
  // seen any request at all.
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(APIClientTest, NeitherKeepsNorSendsCookies) {
  server.script({ScriptedHTTPServer::json(200, challengeJSON, {{"Set-Cookie", "session=abc; Path=/"}})});
  // Both calls go through one client, because a kept cookie would live in its session. With Path=/
  // the cookie would match the second request too, so its absence there means something.
  const auto api = client();
  run(api.deviceChallengeByCode("a"));
  run(api.deviceChallengeByCode("b"));
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_FALSE(server.requests()[1].hasHeader("cookie"));
}

TEST_F(APIClientTest, OffersFreshUpperCaseIdempotencyKeysAndTheClientIdentifier) {
  const auto key = APIClient::newIdempotencyKey();
  // The text form of a UUID: 32 digits and four hyphens make 36 characters, with the first hyphen
  // after eight digits, at index 8.
  EXPECT_EQ(key.size(), 36u);
  EXPECT_EQ(key, QString::fromStdString(key).toUpper().toStdString());
  EXPECT_EQ(key[8], '-');
  EXPECT_NE(key, APIClient::newIdempotencyKey());
  EXPECT_EQ(APIClient::defaultClientIdentifier(), "macos/0.0.0");
  EXPECT_EQ(APIClient::methodFromText("DELETE"), APIClient::Method::del);
  // Method names are matched with their case, as HTTP defines them.
  EXPECT_EQ(APIClient::methodFromText("delete"), std::nullopt);
}

}  // namespace
