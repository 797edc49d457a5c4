// The test service's account API and web pages over real HTTP on loopback, on the same port as its
// WebSocket: each endpoint's answers and refusals, the sign-in page's redirect, token expiry and
// refresh. Devices prove their keys with a throwaway key signed independently of the code under
// test.
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>
#include <QWebSocket>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>

#include "AccountService.h"
#include "AccountWebPages.h"
#include "QtTestLoop.h"
#include "TestService.h"
#include "TolvaneCore/Base64.h"
#include "test_device_key.h"

namespace farhand::testservice {
namespace {

using namespace std::chrono_literals;
using farhand::testing::runUntil;
using test_support::TestDeviceKey;
using json = nlohmann::json;

// Drives the account service the way an app and a browser would, over HTTP, and in places calls it
// directly in process where thousands of requests are needed. A sign-in takes a code from the web
// pages, asks for a challenge for that code, signs it and trades both for a device token; a
// refresh signs a challenge issued for the device instead. The fixture's helpers build these steps
// and return answers for the tests to judge. Codes and challenges can be used up, so their order
// matters.
struct Answer {
  int status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // lower-case names

  // With exceptions turned off, a body that is not JSON gives a discarded value instead of
  // throwing.
  json parsed() const { return json::parse(body, nullptr, false); }
  // A missing error code gives an empty string. The body must be a JSON object, though: value()
  // with a pointer throws on anything else.
  std::string errorCode() const { return parsed().value("/error/code"_json_pointer, std::string()); }
  std::string reason() const { return parsed().value("/error/reason"_json_pointer, std::string()); }
};

// Each test gets a service, a network manager and two keys of its own. `key` belongs to device
// 111222333 from the start; `otherKey` is unknown to the service until a test preloads it.
class AccountApiTest : public ::testing::Test {
 protected:
  // A failed ASSERT here makes GoogleTest skip the test body, so no test runs against a service
  // that is not listening.
  void SetUp() override {
    farhand::testing::testApplication();
    ASSERT_TRUE(service.listen());
    // Registered over signalling before it links.
    service.preloadDevice("111222333", key.canonical());
  }

  // Waits by running the event loop until the reply has finished. After a timeout the test goes
  // on, and the status is 0 if no HTTP status came. The JSON content type is added only when there
  // is a body and no headers, so a caller that passes headers of its own must also name the body's
  // type.
  Answer exchange(const QByteArray &method, const std::string &target, const std::string &body = {},
                  std::vector<std::pair<QByteArray, QByteArray>> headers = {}) {
    QNetworkRequest request(QUrl(service.httpOrigin().toString() + QString::fromStdString(target)));
    // The sign-in form answers with a redirect to an app scheme. Its Location header has to be
    // read here, not followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!body.empty() && headers.empty()) headers.emplace_back("Content-Type", "application/json");
    for (const auto &[name, value] : headers)
      request.setRawHeader(name, value);
    QNetworkReply *reply = manager.sendCustomRequest(request, method, QByteArray::fromStdString(body));
    EXPECT_TRUE(runUntil([&] { return reply->isFinished(); }, 10s)) << target;
    Answer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll().toStdString();
    // Header names keep no fixed case in HTTP, so they are lowered once here and looked up as
    // "location" or "content-type".
    for (const auto &[name, value] : reply->rawHeaderPairs())
      answer.headers[name.toLower().toStdString()] = value.toStdString();
    reply->deleteLater();
    return answer;
  }
  Answer post(const std::string &path, const json &body, std::vector<std::pair<QByteArray, QByteArray>> headers = {}) {
    // Added here because `exchange` leaves a list that is not empty as it is, for example one that
    // holds an Idempotency-Key.
    headers.emplace_back("Content-Type", "application/json");
    return exchange("POST", path, body.dump(), std::move(headers));
  }
  Answer withToken(const QByteArray &method, const std::string &deviceId, const std::string &token) {
    return exchange(method, "/v1/devices/" + deviceId, {}, {{"Authorization", "Bearer " + QByteArray::fromStdString(token)}});
  }

  // A challenge for {"code": …} or {"deviceId": …}: its nonce as sent.
  std::string challenge(const json &subject) {
    const auto answer = post("/v1/auth/device/challenge", subject);
    EXPECT_EQ(answer.status, 200) << answer.body;
    // A refusal has no nonce at its top level, so the caller gets an empty string after the failed
    // expectation above.
    return answer.parsed().value("nonce", std::string());
  }
  // The signature covers the prefix followed by the decoded nonce bytes, not the Base64 text. Text
  // that does not decode counts as an empty nonce, so a test can also pass something that is no
  // nonce and still get a signature.
  static std::string sign(const TestDeviceKey &signer, const std::string &nonceBase64) {
    const auto nonce = TolvaneCore::Base64::decode(nonceBase64).value_or(std::vector<std::uint8_t>{});
    const std::string prefix = "tamberlowen/api-challenge/v1|";
    std::vector<std::uint8_t> message(prefix.begin(), prefix.end());
    message.insert(message.end(), nonce.begin(), nonce.end());
    return signer.sign_base64(message);
  }

  // The browser's part of a sign-in: the page, the form post and the redirect's code.
  std::string codeFromPages(const std::string &linkNonce, const TestDeviceKey &device) {
    // Percent-encoding keeps characters such as '+', '&' and '=' in the key from being read as
    // query or form syntax. The same encoded text serves the page address and the form body.
    // `linkNonce` is inserted as it is, so tests must pass one that needs no encoding.
    const auto encodedKey = QUrl::toPercentEncoding(QString::fromStdString(device.canonical())).toStdString();
    const auto page = exchange("GET", "/link?nonce=" + linkNonce + "&device=" + encodedKey);
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<form method=\"post\" action=\"/link\">"), std::string::npos) << page.body;
    const auto form = "nonce=" + linkNonce + "&device=" + encodedKey + "&email=tester%40example.com";
    const auto posted = exchange("POST", "/link", form, {{"Content-Type", "application/x-www-form-urlencoded"}});
    EXPECT_EQ(posted.status, 302) << posted.body;
    // Without a Location header this is an empty URL, so the expectations below fail and nothing
    // throws.
    const QUrl location(QString::fromStdString(posted.headers.count("location") ? posted.headers.at("location") : ""));
    EXPECT_EQ(location.scheme(), "tamberlowen");
    EXPECT_EQ(location.host(), "link");
    // The redirect must return the nonce the page was opened with, so that the code can be matched
    // to the sign-in that asked for it.
    EXPECT_EQ(QUrlQuery(location).queryItemValue("nonce").toStdString(), linkNonce);
    return QUrlQuery(location).queryItemValue("code").toStdString();
  }
  // The signature is a parameter of its own, so a test can pair the public key of one device with
  // a signature made by another.
  json tokenBody(const std::string &code, const std::string &linkNonce, const TestDeviceKey &device,
                 const std::string &signature) {
    return {{"code", code},         {"nonce", linkNonce}, {"pubkey", device.canonical()}, {"sig", signature},
            {"platform", "macos"},  {"hardwareId", "HW"}, {"label", "Desk"}};
  }
  // A full sign-in of `key`; the grant.
  json signIn(const std::string &linkNonce = "link-nonce-1") {
    // The order is fixed: the challenge is issued for the code, so the code must exist first, and
    // the signature needs the challenge's nonce.
    const auto code = codeFromPages(linkNonce, key);
    const auto answer =
        post("/v1/auth/device/token", tokenBody(code, linkNonce, key, sign(key, challenge({{"code", code}}))));
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.parsed();
  }
  // The public key sent is that of `key` whoever signs. Passing `otherKey` as the signer therefore
  // gives a request whose signature does not match its key.
  json refreshBody(const std::string &deviceId, const TestDeviceKey &signer, const std::string &nonce) {
    return {{"deviceId", deviceId}, {"nonce", nonce}, {"pubkey", key.canonical()}, {"sig", sign(signer, nonce)}};
  }

  TestService service;
  QNetworkAccessManager manager;
  TestDeviceKey key;
  TestDeviceKey otherKey;
};

TEST_F(AccountApiTest, SignsInRefreshesServesTheRecordAndUnlinks) {
  const auto grant = signIn();
  // The request names no device id. The service finds the one preloaded for this public key.
  EXPECT_EQ(grant.at("deviceId"), "111222333");
  EXPECT_EQ(grant.at("accountEmail"), "tester@example.com");
  EXPECT_EQ(grant.at("ttlSec"), 30 * 24 * 3600);
  // Multiplying by 1000.0 moves the product into double: 2,592,000 seconds are 2,592,000,000 ms,
  // more than a 32-bit int holds. The minute of tolerance allows for the time between the grant
  // and this check.
  EXPECT_NEAR(grant.at("expiresAt").get<double>(), AccountService::nowMs() + 30 * 24 * 3600 * 1000.0, 60000.0);
  EXPECT_TRUE(grant.at("accountId").is_string());
  EXPECT_TRUE(service.accounts().isLinked("111222333"));
  const auto token = grant.at("deviceToken").get<std::string>();

  const auto record = withToken("GET", "111222333", token);
  ASSERT_EQ(record.status, 200) << record.body;
  EXPECT_EQ(record.parsed().at("label"), "Desk");
  EXPECT_EQ(record.parsed().at("platform"), "macos");
  EXPECT_EQ(record.parsed().at("pubkey"), key.canonical());

  // A refresh sends no token. The device proves itself by signing a fresh challenge with its key.
  const auto refreshed = post("/v1/auth/device/refresh",
                              refreshBody("111222333", key, challenge({{"deviceId", "111222333"}})));
  ASSERT_EQ(refreshed.status, 200) << refreshed.body;
  const auto newToken = refreshed.parsed().at("deviceToken").get<std::string>();
  EXPECT_NE(newToken, token);
  EXPECT_EQ(withToken("GET", "111222333", newToken).status, 200);

  const auto page = exchange("GET", "/account");
  EXPECT_EQ(page.status, 200);
  // The label was sent with the token request, so the page shows what the device called itself
  // when it signed in.
  EXPECT_NE(page.body.find("Desk (111222333)"), std::string::npos) << page.body;

  const auto unlinked = withToken("DELETE", "111222333", newToken);
  EXPECT_EQ(unlinked.status, 204);
  EXPECT_FALSE(service.accounts().isLinked("111222333"));
  // Unlinking ends the token as well, so the record request fails as unauthenticated (401). The
  // challenge request below needs no token and is refused for the missing link itself (403).
  EXPECT_EQ(withToken("GET", "111222333", newToken).status, 401);
  const auto again = post("/v1/auth/device/challenge", {{"deviceId", "111222333"}});
  EXPECT_EQ(again.status, 403);
  EXPECT_EQ(again.reason(), "unlinked");
}

TEST_F(AccountApiTest, ExpiredTokensAreRefusedUntilRefreshed) {
  service.accounts().setTokenLifetime(0ms);  // expired as soon as granted
  const auto expired = signIn().at("deviceToken").get<std::string>();
  const auto refused = withToken("GET", "111222333", expired);
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.errorCode(), "unauthenticated");
  EXPECT_EQ(refused.reason(), "expired");

  // The new lifetime applies to tokens granted from here on. The token granted before keeps its
  // expiry and is still refused at the end of the test.
  service.accounts().setTokenLifetime(1h);
  // An expired token does not prevent a refresh, since the request rests on the device's key and a
  // challenge.
  const auto refreshed =
      post("/v1/auth/device/refresh", refreshBody("111222333", key, challenge({{"deviceId", "111222333"}})));
  ASSERT_EQ(refreshed.status, 200);
  EXPECT_EQ(refreshed.parsed().at("ttlSec"), 3600);
  EXPECT_EQ(withToken("GET", "111222333", refreshed.parsed().at("deviceToken")).status, 200);
  EXPECT_EQ(withToken("GET", "111222333", expired).status, 401);
}

// Challenges are bounded per sign-in code: 50,000 of them leave the code its latest few (and the
// request log its latest entries), the first one no longer signs in and the latest one does.
TEST_F(AccountApiTest, ChallengesOfOneCodeAreBounded) {
  // Links the device first, because a challenge by deviceId is refused for a device that is not
  // linked.
  signIn("linked-nonce");
  const auto deviceChallenge = challenge({{"deviceId", "111222333"}});  // another subject's, kept
  const std::string linkNonce = "flood-nonce";
  const auto code = codeFromPages(linkNonce, key);
  const auto first = challenge({{"code", code}});
  // Handed to the service directly in the loop below, so the 50,000 requests need no network round
  // trips.
  HttpRequest request{"POST", "/v1/auth/device/challenge", {}, json{{"code", code}}.dump()};
  int issued = 0;
  for (int i = 0; i < 50'000; ++i)
    if (service.accounts().answer(request)->status == 200) ++issued;
  EXPECT_EQ(issued, 50'000);
  // The one on top is `deviceChallenge`. The code's own challenges, `first` included, count
  // towards its limit, and the one from the sign-in above is no longer stored.
  EXPECT_EQ(service.accounts().storedChallenges(), AccountService::challengesPerSubject + 1);
  EXPECT_LE(service.accounts().log().size(), 4096u);

  // `first` has been pushed out by later challenges. A token request does not name the challenge
  // it signed, so the refusal is a bad signature and not an unknown challenge. It also leaves the
  // code unused, which lets the next request succeed with the same code.
  const auto replaced = post("/v1/auth/device/token", tokenBody(code, linkNonce, key, sign(key, first)));
  EXPECT_EQ(replaced.status, 401) << replaced.body;
  EXPECT_EQ(replaced.reason(), "bad_signature");
  const auto latest =
      post("/v1/auth/device/token", tokenBody(code, linkNonce, key, sign(key, challenge({{"code", code}}))));
  EXPECT_EQ(latest.status, 200) << latest.body;
  // The device's challenge outlived the flood of another subject: it still refreshes.
  const auto refreshed = post("/v1/auth/device/refresh", refreshBody("111222333", key, deviceChallenge));
  EXPECT_EQ(refreshed.status, 200) << refreshed.body;
}

TEST_F(AccountApiTest, RefusesWithTheEnvelopeAndStatus) {
  // Links 111222333, which many cases below rely on. 444555666 is registered on the next lines but
  // not linked, so it stands for a known device without an account.
  const auto linked = signIn("linked-nonce");
  const auto token = linked.at("deviceToken").get<std::string>();
  service.preloadDevice("444555666", otherKey.canonical());

  // One refused request and the answer expected for it. The request is a function so that it runs
  // inside the loop, under its case's trace, and not while the table is built.
  struct Case {
    const char *name;
    std::function<Answer()> request;
    int status;
    const char *code;
    const char *reason;  // "" for none
  };
  // The cases run in this order against one service. Those that need a valid code fetch their own,
  // with a nonce of their own (n1 to n6), so that no case uses up the code of another.
  const std::vector<Case> cases = {
      {"challenge for nothing", [&] { return post("/v1/auth/device/challenge", json::object()); }, 400,
       "bad_request", ""},
      {"challenge body not JSON",
       [&] { return exchange("POST", "/v1/auth/device/challenge", "{nope", {{"Content-Type", "application/json"}}); },
       400, "bad_request", ""},
      {"challenge for an unknown code", [&] { return post("/v1/auth/device/challenge", {{"code", "nope"}}); }, 404,
       "not_found", ""},
      {"challenge for a device never linked",
       [&] { return post("/v1/auth/device/challenge", {{"deviceId", "444555666"}}); }, 403, "forbidden", "unlinked"},
      {"token without a signature",
       [&] {
         // The field is removed, not just left empty, so this tests a missing signature.
         auto body = tokenBody(codeFromPages("n1", key), "n1", key, "");
         body.erase("sig");
         return post("/v1/auth/device/token", body);
       },
       400, "bad_request", ""},
      {"token for an unknown code",
       [&] { return post("/v1/auth/device/token", tokenBody("nope", "n", key, "c2ln")); }, 404, "not_found", ""},
      {"token signed by another key",
       [&] {
         // The body carries the public key of `key`, which the page also named, so the signature
         // is the one thing wrong.
         const auto code = codeFromPages("n2", key);
         return post("/v1/auth/device/token", tokenBody(code, "n2", key, sign(otherKey, challenge({{"code", code}}))));
       },
       401, "unauthenticated", "bad_signature"},
      {"token without a challenge",
       [&] {
         // No challenge was requested for this code, so even a well-formed signature by the right
         // key has nothing to match.
         const auto code = codeFromPages("n3", key);
         return post("/v1/auth/device/token",
                     tokenBody(code, "n3", key, sign(key, TolvaneCore::Base64::encode(std::vector<std::uint8_t>(32)))));
       },
       401, "unauthenticated", "bad_signature"},
      {"token with another page's nonce",
       [&] {
         // The code came from a page opened with "n4" while the body says "other". The signature
         // is valid, which leaves the nonce as the reason for the refusal.
         const auto code = codeFromPages("n4", key);
         return post("/v1/auth/device/token",
                     tokenBody(code, "other", key, sign(key, challenge({{"code", code}}))));
       },
       400, "bad_request", "nonce_mismatch"},
      {"token for another device than the page's",
       [&] {
         // Key and signature agree with each other here. They differ from the device key given to
         // the page, and the code is bound to that one.
         const auto code = codeFromPages("n5", key);
         return post("/v1/auth/device/token",
                     tokenBody(code, "n5", otherKey, sign(otherKey, challenge({{"code", code}}))));
       },
       400, "bad_request", "device_mismatch"},
      {"token with a code used before",
       [&] {
         // The first request uses the code up. The second signs the first answer's body, which is
         // no challenge, and still gets 409 and not 401, so a used code is reported ahead of a bad
         // signature.
         const auto code = codeFromPages("n6", key);
         const auto first = post("/v1/auth/device/token", tokenBody(code, "n6", key, sign(key, challenge({{"code", code}}))));
         EXPECT_EQ(first.status, 200);
         return post("/v1/auth/device/token", tokenBody(code, "n6", key, sign(key, first.body)));
       },
       409, "conflict", "code_used"},
      {"refresh with a challenge never issued",
       [&] {
         // A refresh names the nonce it signed, so the service can tell a challenge it does not
         // know from a bad signature. The token request above cannot make that difference.
         return post("/v1/auth/device/refresh",
                     refreshBody("111222333", key, TolvaneCore::Base64::encode(std::vector<std::uint8_t>(32, 7))));
       },
       401, "unauthenticated", "unknown_challenge"},
      {"refresh signed by another key",
       [&] {
         return post("/v1/auth/device/refresh",
                     refreshBody("111222333", otherKey, challenge({{"deviceId", "111222333"}})));
       },
       401, "unauthenticated", "bad_signature"},
      {"refresh with a used challenge",
       [&] {
         // A challenge is good for one refresh. The second request is identical and fails because
         // the first used the nonce up.
         const auto nonce = challenge({{"deviceId", "111222333"}});
         EXPECT_EQ(post("/v1/auth/device/refresh", refreshBody("111222333", key, nonce)).status, 200);
         return post("/v1/auth/device/refresh", refreshBody("111222333", key, nonce));
       },
       401, "unauthenticated", "unknown_challenge"},
      {"refresh of a device never linked",
       [&] { return post("/v1/auth/device/refresh", refreshBody("444555666", key, "bm9uY2U=")); }, 403, "forbidden",
       "unlinked"},
      {"record without a token", [&] { return exchange("GET", "/v1/devices/111222333"); }, 401, "unauthenticated", ""},
      {"record with an unknown token", [&] { return withToken("GET", "111222333", "nope"); }, 401, "unauthenticated",
       ""},
      {"record of another device", [&] { return withToken("GET", "444555666", token); }, 403, "forbidden", ""},
      {"record with another method", [&] { return withToken("PUT", "111222333", token); }, 400, "bad_request", ""},
      {"an unknown API path", [&] { return post("/v1/auth/device/other", json::object()); }, 404, "not_found", ""},
      {"an idempotency key reused for another request",
       [&] {
         // The second request has the same key but another body. On its own it would get 404 for
         // an unknown code, so the 409 shows that the key is checked first.
         EXPECT_EQ(post("/v1/auth/device/challenge", {{"deviceId", "111222333"}}, {{"Idempotency-Key", "K-1"}}).status,
                   200);
         return post("/v1/auth/device/challenge", {{"code", "other"}}, {{"Idempotency-Key", "K-1"}});
       },
       409, "idempotency_conflict", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = c.request();
    EXPECT_EQ(answer.status, c.status) << answer.body;
    EXPECT_EQ(answer.errorCode(), c.code) << answer.body;
    EXPECT_EQ(answer.reason(), c.reason);
    // Each refusal must also carry a message that is not empty and a request id, whatever its
    // code.
    EXPECT_TRUE(answer.parsed().value("/error/message"_json_pointer, std::string()).size() > 0) << answer.body;
    EXPECT_TRUE(answer.parsed().contains("/error/requestId"_json_pointer)) << answer.body;
  }
  // None of the refused token requests linked the other key.
  EXPECT_FALSE(service.accounts().isLinked("444555666"));
}

TEST_F(AccountApiTest, ARepeatedRequestWithItsKeyGetsTheFirstAnswer) {
  const auto code = codeFromPages("n", key);
  const auto body = tokenBody(code, "n", key, sign(key, challenge({{"code", code}})));
  // The code can be used once, so running the second request anew would give 409. Equal bodies and
  // a single stored token show that the first answer was returned again.
  const auto first = post("/v1/auth/device/token", body, {{"Idempotency-Key", "K-2"}});
  const auto second = post("/v1/auth/device/token", body, {{"Idempotency-Key", "K-2"}});
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(second.body, first.body);
  EXPECT_EQ(service.accounts().tokens().size(), 1u);
}

// What the account side keeps is bounded, the oldest going first: answers to Idempotency-Keys
// (a forgotten key is a request of its own), unused and used sign-in codes (a forgotten one is not
// known), device tokens (the one closest to expiring goes), linked devices (the earliest linked
// goes, its tokens with it) and accounts that nothing names.
TEST_F(AccountApiTest, WhatItKeepsIsBoundedTheOldestGoingFirst) {
  auto &accounts = service.accounts();
  // Calls the service without HTTP, so the header map arrives as written, with names in lower
  // case. The answer is dereferenced unchecked; use this only with paths the service answers.
  const auto ask = [&](const std::string &path, const json &body, std::map<std::string, std::string> headers = {}) {
    return *accounts.answer(HttpRequest{"POST", path, std::move(headers), body.dump()});
  };

  // More refused requests than answers are kept, each with a key of its own.
  const int keys = static_cast<int>(AccountService::rememberedAnswersLimit) + 100;
  // Refusals are remembered like other answers, so a plain 400 is enough to fill the store.
  int refused = 0;
  for (int i = 0; i < keys; ++i) {
    const auto key = "key-" + std::to_string(i);
    if (ask("/v1/auth/device/challenge", json::object(), {{"idempotency-key", key}}).status == 400) ++refused;
  }
  EXPECT_EQ(refused, keys);
  EXPECT_EQ(accounts.rememberedAnswers(), AccountService::rememberedAnswersLimit);
  const json unknownCode{{"code", "unknown"}};
  // With 100 keys more than the limit, key-0 to key-99 are gone. key-0 with a new body is
  // therefore handled afresh and gets 404, while the latest key is still held and the changed body
  // conflicts with it.
  EXPECT_EQ(ask("/v1/auth/device/challenge", unknownCode, {{"idempotency-key", "key-0"}}).status, 404);
  const auto latestKey = "key-" + std::to_string(keys - 1);
  EXPECT_EQ(ask("/v1/auth/device/challenge", unknownCode, {{"idempotency-key", latestKey}}).status, 409);

  // More sign-in codes than are kept, each for an account of its own.
  std::vector<std::string> codes;
  // Codes 0 to 99 are pushed out by the last 100, so the first is unknown and the last still gets
  // a challenge.
  for (std::size_t i = 0; i < AccountService::codesLimit + 100; ++i)
    codes.push_back(accounts.issueCode(accounts.accountFor("user" + std::to_string(i) + "@example.com")));
  EXPECT_EQ(accounts.unusedCodes(), AccountService::codesLimit);
  EXPECT_EQ(ask("/v1/auth/device/challenge", {{"code", codes.front()}}).status, 404);
  EXPECT_EQ(ask("/v1/auth/device/challenge", {{"code", codes.back()}}).status, 200);
  // Accounts that no code or linked device names are forgotten in bulk.
  const std::size_t accountsBound = 2 * (AccountService::codesLimit + AccountService::linkedDevicesLimit);
  // These accounts have neither a code nor a device. The loop alone creates as many as the bound,
  // on top of those made above, so the total can stay within it only if some are dropped.
  for (std::size_t i = 0; i < accountsBound; ++i)
    accounts.accountFor("other" + std::to_string(i) + "@example.com");
  EXPECT_LE(accounts.accounts().size(), accountsBound);

  // More sign-ins than used codes are kept.
  std::vector<std::string> used;
  // The same steps as `signIn` without the pages. A code issued directly has no page nonce or
  // device bound to it, so the "n" in the body is accepted.
  const auto signInWith = [&](const std::string &code) {
    const auto nonce = ask("/v1/auth/device/challenge", {{"code", code}}).body;
    const auto signature = sign(key, json::parse(nonce).at("nonce").get<std::string>());
    return ask("/v1/auth/device/token", tokenBody(code, "n", key, signature));
  };
  int signedIn = 0;
  // Ten more than the limit, so the first ten used codes are forgotten. A forgotten code is
  // answered as unknown (404), while one still remembered is reported as used (409).
  for (std::size_t i = 0; i < AccountService::usedCodesLimit + 10; ++i) {
    used.push_back(accounts.issueCode(accounts.accountFor("tester@example.com")));
    if (signInWith(used.back()).status == 200) ++signedIn;
  }
  EXPECT_EQ(signedIn, static_cast<int>(used.size()));
  EXPECT_EQ(accounts.usedCodes(), AccountService::usedCodesLimit);
  EXPECT_EQ(ask("/v1/auth/device/challenge", {{"code", used.front()}}).status, 404);
  const auto again = ask("/v1/auth/device/challenge", {{"code", used.back()}});
  EXPECT_EQ(again.status, 409);
  EXPECT_NE(again.body.find("code_used"), std::string::npos) << again.body;

  // Device tokens: those closest to expiring give way.
  const auto hour = AccountService::nowMs() + 3'600'000;
  std::vector<std::string> tokens;
  // The expiry times rise by 1 ms per token, so the first is the closest to expiring. Tokens left
  // from the sign-ins above last 30 days and so outlive these.
  for (std::size_t i = 0; i < AccountService::tokensLimit + 10; ++i)
    tokens.push_back(accounts.grantToken("111222333", hour + static_cast<std::int64_t>(i)));
  EXPECT_EQ(accounts.tokens().size(), AccountService::tokensLimit);
  EXPECT_FALSE(accounts.tokens().contains(tokens.front()));
  EXPECT_TRUE(accounts.tokens().contains(tokens.back()));

  // Linked devices: the earliest linked gives way, and its tokens go with it.
  const auto deviceId = [](std::size_t i) { return std::to_string(700'000'000 + i); };
  const auto account = accounts.accountFor("many@example.com");
  // The last field rises from 1 for device 0, which makes it the earliest of this series.
  accounts.linkDevice(deviceId(0), AccountService::Device{"k", "first", "", "linux", "", 1}, account);
  // Expires a day after the hour-long tokens above, so the token limit takes those before this
  // one. Its loss further down then comes from its device being dropped.
  const auto firstToken = accounts.grantToken(deviceId(0), hour + 86'400'000);
  for (std::size_t i = 1; i <= AccountService::linkedDevicesLimit; ++i)
    accounts.linkDevice(
        deviceId(i), AccountService::Device{"k", "more", "", "linux", "", 1 + static_cast<std::int64_t>(i)}, account);
  // 111222333 is still linked from the sign-ins. With device 0 and the loop's devices that makes
  // linkedDevicesLimit + 2, so two had to give way.
  EXPECT_EQ(accounts.devices().size(), AccountService::linkedDevicesLimit);
  EXPECT_FALSE(accounts.isLinked(deviceId(0)));
  EXPECT_FALSE(accounts.tokens().contains(firstToken));
  EXPECT_TRUE(accounts.isLinked(deviceId(AccountService::linkedDevicesLimit)));
}

TEST_F(AccountApiTest, PagesRefuseIncompleteSignInsAndEscapeWhatTheyEcho) {
  struct Case {
    const char *name;
    QByteArray method;
    std::string target;
    std::string form;
    int status;
  };
  // The limit is tested from both sides: a nonce of longestValue characters is accepted with 302,
  // one more is refused. The long e-mail is over by two, since "%40b" decodes to "@b".
  const std::vector<Case> cases = {
      {"page without a nonce", "GET", "/link?device=abc", "", 400},
      {"form without a nonce", "POST", "/link", "email=a%40b", 400},
      {"form without an e-mail", "POST", "/link", "nonce=n&email=", 400},
      {"form with a nonce longer than any", "POST", "/link",
       "email=a%40b&nonce=" + std::string(AccountWebPages::longestValue + 1, 'n'), 400},
      {"form with an e-mail longer than any", "POST", "/link",
       "nonce=n&email=" + std::string(AccountWebPages::longestValue, 'a') + "%40b", 400},
      {"form with a device key longer than any", "POST", "/link",
       "nonce=n&email=a%40b&device=" + std::string(AccountWebPages::longestValue + 1, 'k'), 400},
      {"form of the longest values", "POST", "/link",
       "email=a%40b&nonce=" + std::string(AccountWebPages::longestValue, 'n'), 302},
      {"another page", "GET", "/elsewhere", "", 404},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer =
        exchange(c.method, c.target, c.form, {{"Content-Type", "application/x-www-form-urlencoded"}});
    EXPECT_EQ(answer.status, c.status);
  }
  // The nonce decodes to <script>". The quote matters as much as the tag, since unescaped it would
  // end the value attribute that the page writes the nonce into.
  const auto page = exchange("GET", "/link?nonce=%3Cscript%3E%22&device=k");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body.find("<script>"), std::string::npos);
  EXPECT_NE(page.body.find("value=\"&lt;script&gt;&quot;\""), std::string::npos) << page.body;
  EXPECT_EQ(page.headers.at("content-type"), "text/html; charset=utf-8");
}

TEST_F(AccountApiTest, SignallingSharesThePort) {
  QWebSocket socket;
  std::vector<std::string> frames;
  QObject::connect(&socket, &QWebSocket::textMessageReceived,
                   [&](const QString &text) { frames.push_back(text.toStdString()); });
  socket.open(service.url());
  // The client sends nothing first; the service opens the conversation with its challenge.
  ASSERT_TRUE(runUntil([&] { return !frames.empty(); }, 10s));
  EXPECT_NE(frames[0].find("\"challenge\""), std::string::npos);
  EXPECT_EQ(service.url().port(), service.httpOrigin().port());
  // A plain HTTP request is answered while the socket is open on the same port, and the check
  // below shows that the socket stays connected.
  EXPECT_EQ(exchange("GET", "/account").status, 200);
  EXPECT_EQ(socket.state(), QAbstractSocket::ConnectedState);
}

}  // namespace
}  // namespace farhand::testservice
