// The service's error envelope, its account records and the release record, decoded from JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "FarHandCore/Account/APIError.h"
#include "FarHandCore/Account/DeviceChallenge.h"
#include "FarHandCore/Account/DeviceRecord.h"
#include "FarHandCore/Account/DeviceTokenGrant.h"
#include "FarHandCore/Update/AppRelease.h"
#include "FarHandCore/Update/ReleaseTrack.h"

namespace {

using namespace farhand;
using nlohmann::json;
using Kind = APIErrorCode::Kind;

// The string view and the span only borrow the body's bytes, so the text must outlive the call;
// the tests pass literals. The header argument stands for a retry delay delivered beside the body
// and is empty unless a test supplies one.
APIError decode(int status, std::string_view body, std::optional<std::int64_t> header = std::nullopt) {
  return APIError::decode(status, std::span<const char>(body.data(), body.size()), header);
}

TEST(APIErrorCodeTest, ReadsExactlyTheTenServiceNames) {
  const std::vector<std::pair<const char *, Kind>> known = {
      {"bad_request", Kind::badRequest},   {"unauthenticated", Kind::unauthenticated},
      {"forbidden", Kind::forbidden},      {"not_found", Kind::notFound},
      {"conflict", Kind::conflict},        {"idempotency_conflict", Kind::idempotencyConflict},
      {"rate_limited", Kind::rateLimited}, {"unsupported_version", Kind::unsupportedVersion},
      {"internal", Kind::serverFault},     {"unavailable", Kind::unavailable},
  };
  // Each name is checked in both directions, so a kind mapped to the right name on reading but the
  // wrong one on writing still fails.
  for (const auto &[wire, kind] : known) {
    EXPECT_EQ(APIErrorCode::fromWire(wire).kind(), kind) << wire;
    EXPECT_EQ(APIErrorCode::fromWire(wire).wire(), wire);
  }
  // Matching is exact and case-sensitive. "transport" is the wire text of a known kind, yet
  // reading it gives an other code, so a service reply cannot pass itself off as a locally made
  // transport error. The empty name is kept as it is too.
  for (const char *unknown : {"transport", "Internal", "NOT_FOUND", "teapot", ""}) {
    const auto code = APIErrorCode::fromWire(unknown);
    EXPECT_EQ(code, APIErrorCode::other(unknown)) << unknown;
    EXPECT_EQ(code.wire(), unknown);
  }
  // Equality looks beyond the text: an other code spelled "internal" has the same wire name as
  // serverFault but stays a different code.
  EXPECT_NE(APIErrorCode::other("internal"), APIErrorCode(Kind::serverFault));
  EXPECT_NE(APIErrorCode::other("a"), APIErrorCode::other("b"));
  EXPECT_EQ(APIErrorCode(Kind::transport).wire(), "transport");
}

TEST(APIErrorTest, DecodesTheEnvelopeAndPrefersItsRetryAfter) {
  // Both sources give a delay here, 10 in the body and 3 in the header, and the result carries 10.
  // The extra keys x and y are ignored, so the service can add fields without breaking decoding.
  const auto limited = decode(
      429, R"({"error":{"code":"rate_limited","message":"Slow down","requestId":"r1","retryAfterSec":10,"x":1},"y":2})",
      3);
  EXPECT_EQ(limited, APIError(Kind::rateLimited, "Slow down", "r1", std::nullopt, 10, 429));
  EXPECT_STREQ(limited.what(), "Slow down");

  // An optional field set to null reads the same as one left out, so both bodies fall back to the
  // header's 3.
  for (const char *body : {R"({"error":{"code":"rate_limited","message":"Slow down"}})",
                           R"({"error":{"code":"rate_limited","message":"Slow down","retryAfterSec":null,
                               "requestId":null,"reason":null}})"}) {
    EXPECT_EQ(decode(429, body, 3), APIError(Kind::rateLimited, "Slow down", std::nullopt, std::nullopt, 3, 429));
  }
  EXPECT_EQ(decode(403, R"({"error":{"code":"forbidden","message":"m","reason":"revoked"}})").reason, "revoked");
  // An unknown code does not make the envelope unreadable; its name is kept.
  EXPECT_EQ(decode(418, R"({"error":{"code":"teapot","message":"m"}})").code, APIErrorCode::other("teapot"));
}

TEST(APIErrorTest, AnythingButTheEnvelopeIsAnUnreadableErrorBody) {
  // The status and the header's delay survive even when the body is rejected, hence 502 and 4
  // here. Nothing from the body is used, not even a code or message that was readable by itself.
  const APIError unreadable(Kind::transport, "Tamberlowen could not be reached properly. Try again in a moment.",
                            std::nullopt, std::nullopt, 4, 502);
  // The code and message must both be present as strings inside an error object. Optional fields
  // may be missing but not mistyped: a retryAfterSec of 1.5 or "1" discards the whole envelope
  // rather than just that field.
  for (const char *body : {
           "",
           "<html>Bad gateway</html>",
           "null",
           R"({"code":"internal","message":"m"})",
           R"({"error":{"code":"internal"}})",
           R"({"error":{"message":"m"}})",
           R"({"error":{"code":5,"message":"m"}})",
           R"({"error":{"code":"internal","message":"m","retryAfterSec":1.5}})",
           R"({"error":{"code":"internal","message":"m","retryAfterSec":"1"}})",
           R"({"error":{"code":"internal","message":"m","reason":7}})",
           R"({"error":"internal"})",
       }) {
    EXPECT_EQ(decode(502, body, 4), unreadable) << body;
  }
}

TEST(APIErrorTest, TransportErrorsAreEqualByMessageAndNeverEqualADecodedOne) {
  EXPECT_EQ(APIError::transport("x"), APIError::transport("x"));
  EXPECT_NE(APIError::transport("x"), APIError::transport("y"));
  EXPECT_EQ(APIError::transport("x").httpStatus, std::nullopt);
  // Both sides have the same message and the transport kind; the status tells them apart, 502 on
  // the decoded error and none on the local one.
  EXPECT_NE(decode(502, "", std::nullopt), APIError::transport(decode(502, "", std::nullopt).message));
}

TEST(AccountRecordsTest, DecodesChallenges) {
  EXPECT_EQ(DeviceChallenge::fromJSON(json{{"nonce", "AAEC"}}), (DeviceChallenge{"AAEC", std::nullopt, std::nullopt}));
  EXPECT_EQ(DeviceChallenge::fromJSON(json{{"nonce", "AAEC"}, {"serverTime", 1}, {"expiresAt", nullptr}, {"z", 1}}),
            (DeviceChallenge{"AAEC", 1, std::nullopt}));
  // Bad input gives an empty result instead of an exception, even when the top level is an array
  // or null. The nonce is required, so null counts as missing there, unlike for the two times.
  for (const auto &bad :
       {json{{"serverTime", 1}}, json{{"nonce", nullptr}}, json{{"nonce", 5}}, json{{"nonce", "A"}, {"expiresAt", 1.5}},
        json{{"nonce", "A"}, {"expiresAt", "1"}}, json::array(), json(nullptr)}) {
    EXPECT_EQ(DeviceChallenge::fromJSON(bad), std::nullopt) << bad.dump();
  }
  // Decoding is strict standard base64. "+/8=" holds the six-bit values 62, 63 and 60, which join
  // into the bytes fb and ff. The URL-safe alphabet, missing padding and a trailing newline are
  // refused, while an empty nonce is valid and gives no bytes.
  const std::vector<std::pair<const char *, std::optional<std::vector<std::uint8_t>>>> nonces = {
      {"+/8=", std::vector<std::uint8_t>{0xfb, 0xff}},
      {"-_8=", std::nullopt},
      {"+/8", std::nullopt},
      {"AAEC\n", std::nullopt},
      {"", std::vector<std::uint8_t>{}},
  };
  for (const auto &[nonce, bytes] : nonces) {
    EXPECT_EQ((DeviceChallenge{nonce, std::nullopt, std::nullopt}.nonceBytes()), bytes) << nonce;
  }
}

TEST(AccountRecordsTest, DecodesGrants) {
  const json full = {{"deviceToken", "t"}, {"expiresAt", 1800000000000}, {"ttlSec", 60}, {"deviceId", "1"},
                     {"accountId", "a"},   {"accountEmail", "me@x"},     {"other", true}};
  EXPECT_EQ(DeviceTokenGrant::fromJSON(full), (DeviceTokenGrant{"t", 1800000000000, 60, "1", "a", "me@x"}));
  // Each variant starts as a copy of the full record and changes one field, so a different result
  // can come only from that field.
  auto withoutEmail = full;
  withoutEmail.erase("accountEmail");
  auto nullEmail = full;
  nullEmail["accountEmail"] = nullptr;
  for (const auto &grant : {withoutEmail, nullEmail}) {
    EXPECT_EQ(DeviceTokenGrant::fromJSON(grant)->accountEmail, std::nullopt);
  }
  for (const char *required : {"deviceToken", "expiresAt", "deviceId", "accountId"}) {
    auto grant = full;
    grant.erase(required);
    EXPECT_EQ(DeviceTokenGrant::fromJSON(grant), std::nullopt) << required;
  }
  auto fractional = full;
  fractional["expiresAt"] = 1.5;
  EXPECT_EQ(DeviceTokenGrant::fromJSON(fractional), std::nullopt);
  auto huge = full;
  // This is the largest unsigned 64-bit value. It must be refused, since squeezing it into a
  // signed 64-bit field would turn it into -1, an expiry long past.
  huge["expiresAt"] = 18446744073709551615ull;
  EXPECT_EQ(DeviceTokenGrant::fromJSON(huge), std::nullopt);
}

TEST(AccountRecordsTest, DecodesDeviceRecordsWithDefaults) {
  // Only deviceId is needed; missing texts become empty and missing times become 0. A null
  // lastSeen below also becomes 0.
  EXPECT_EQ(DeviceRecord::fromJSON(json{{"deviceId", "123456789"}}), (DeviceRecord{"123456789", "", "", "", 0, 0, 0}));
  EXPECT_EQ(DeviceRecord::fromJSON(json{{"deviceId", "1"},
                                        {"label", "Desk"},
                                        {"platform", "macos"},
                                        {"pubkey", "k"},
                                        {"createdAt", 1},
                                        {"linkedAt", 2},
                                        {"lastSeen", nullptr}}),
            (DeviceRecord{"1", "Desk", "macos", "k", 1, 2, 0}));
  // The defaults cover absent values only. A label of 5 or a lastSeen in words rejects the record
  // instead of falling back.
  for (const auto &bad : {json{{"label", "x"}}, json{{"deviceId", "1"}, {"label", 5}},
                          json{{"deviceId", "1"}, {"lastSeen", "yesterday"}}}) {
    EXPECT_EQ(DeviceRecord::fromJSON(bad), std::nullopt) << bad.dump();
  }
}

TEST(ReleaseRecordsTest, DecodesReleasesAndTheirTrack) {
  const json full = {{"version", "1.2"}, {"build", "120"},   {"minimumOS", "12.0"}, {"url", "https://x/a.dmg"},
                     {"sha256", "ab"},   {"size", 5},        {"notes", "Fixes"},    {"publishedAt", 7},
                     {"critical", true}, {"unknown", "kept"}};
  const AppRelease expected{"1.2", "120", "12.0", "https://x/a.dmg", "ab", 5, "Fixes", 7, true};
  EXPECT_EQ(AppRelease::fromJSON(full), expected);
  auto withoutNotes = full;
  withoutNotes.erase("notes");
  auto nullNotes = full;
  nullNotes["notes"] = nullptr;
  for (const auto &release : {withoutNotes, nullNotes}) {
    EXPECT_EQ(AppRelease::fromJSON(release)->notes, std::nullopt);
  }
  // A release without the critical flag is refused rather than taken as not critical.
  auto noCritical = full;
  noCritical.erase("critical");
  EXPECT_EQ(AppRelease::fromJSON(noCritical), std::nullopt);
  auto textSize = full;
  // Numbers in quotes are not converted, so "5" fails where 5 is accepted.
  textSize["size"] = "5";
  EXPECT_EQ(AppRelease::fromJSON(textSize), std::nullopt);

  const ReleaseTrack track{"macos", "arm64", "stable"};
  EXPECT_EQ(track.queryItems().toString().toStdString(), "platform=macos&arch=arm64&channel=stable");
  // The value depends on the machine running the test, so only its presence is checked.
  EXPECT_FALSE(ReleaseTrack::runningArch().empty());
}

}  // namespace
