// The signalling payloads: handshake, presence, grants and session messages.
#include <gtest/gtest.h>

#include "FarHandCore/Protocol/ByePayload.h"
#include "FarHandCore/Protocol/Envelope.h"
#include "FarHandCore/Protocol/ErrorPayload.h"
#include "FarHandCore/Protocol/HelloOKPayload.h"
#include "FarHandCore/Protocol/ICEPayload.h"
#include "FarHandCore/Protocol/ICEServersPayload.h"
#include "FarHandCore/Protocol/PakePayload.h"
#include "FarHandCore/Protocol/PayloadCatalogue.h"
#include "FarHandCore/Protocol/PresencePayload.h"
#include "FarHandCore/Protocol/RegisterOKPayload.h"
#include "FarHandCore/Protocol/RegisterPayload.h"
#include "FarHandCore/Protocol/RenewOKPayload.h"
#include "FarHandCore/Protocol/ResumeOKPayload.h"
#include "FarHandCore/Protocol/ResumePayload.h"
#include "FarHandCore/Protocol/SDPPayload.h"
#include "FarHandCore/Protocol/SessionGrantPayload.h"
#include "FarHandCore/Protocol/Wire.h"
#include "PayloadReading.h"

namespace farhand {
namespace {

using testing::failure;
using testing::read;

// Serialises a record by the same writer that the catalogue test uses, so tests can compare exact
// text or search it for a key.
template <typename T>
std::string written(const T &payload) {
  return WireJson::write(payload.toJson());
}

// Five servers, of which two carry no credentials: `stun:a`, and `stun:d`, whose null username
// counts as absent. The other three are `turn:b` with both fields, `turn:c` with a username alone,
// and the last one, whose empty credential still counts because it is present.
constexpr const char *kServers =
    R"([{"urls":["stun:a"]},{"urls":["turn:b"],"username":"u","credential":"c"},)"
    R"({"urls":["turn:c"],"username":"u"},{"urls":["stun:d"],"username":null},{"urls":[],"credential":""}])";

TEST(HandshakePayloads, HelloOKKeepsOnlyServersWithoutCredentials) {
  // The object is left open, so each case can append its own members and the closing brace.
  const std::string base = R"({"deviceId":"123456789","serverTime":1,"heartbeatSec":20,"offlineAfterSec":60,)"
                           R"("sessionTokenTtlSec":600)";
  const auto hello = read<HelloOKPayload>(base + R"(,"iceServers":)" + kServers + "}");
  ASSERT_TRUE(hello.ok()) << hello.error().description();
  // The size is asserted before the elements are read, since indexing a shorter vector would be
  // undefined behaviour. The survivors keep their order.
  ASSERT_EQ(hello->iceServers.size(), 2u);
  EXPECT_EQ(hello->iceServers[0].urls, std::vector<std::string>{"stun:a"});
  EXPECT_EQ(hello->iceServers[1].urls, std::vector<std::string>{"stun:d"});

  // In this record a missing list and a null list both read as empty, and the key is written back
  // as `[]`.
  for (const char *absent : {"}", R"(,"iceServers":null})"}) {
    const auto empty = read<HelloOKPayload>(base + absent);
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->iceServers.empty());
    EXPECT_NE(written(*empty).find(R"("iceServers":[])"), std::string::npos);
  }
  // A server without `urls` fails the whole record, although its username would have had it
  // filtered out anyway: entries must parse before they are filtered.
  EXPECT_EQ(failure<HelloOKPayload>(base + R"(,"iceServers":[{"username":"x"}]})").rfind("HelloOKPayload: ", 0), 0u);
  // An empty `urls` list is accepted, and unknown members are ignored.
  EXPECT_TRUE(read<HelloOKPayload>(base + R"(,"iceServers":[{"urls":[]}],"unknown":true})").ok());
}

TEST(HandshakePayloads, HeartbeatIntervalFallsBackOutsideItsRange) {
  HelloOKPayload hello{"1", 0, {}, 1, 0, 0, std::nullopt, std::nullopt};
  // The accepted range is 1 to 300 with both ends included. Anything else falls back to 15 instead
  // of moving to the nearest limit, so 301 gives 15 and not 300.
  const std::pair<std::int64_t, double> cases[] = {{1, 1.0}, {300, 300.0}, {0, 15.0}, {301, 15.0}, {-5, 15.0}};
  for (const auto &[seconds, interval] : cases) {
    hello.heartbeatSec = seconds;
    EXPECT_EQ(hello.heartbeatInterval(), interval) << seconds;
  }
}

TEST(HandshakePayloads, GrantListsKeepAbsentAndEmptyApart) {
  const std::string base =
      R"({"sessionId":"s","sessionToken":"secret-token","expiresAt":1,"ttlSec":2,"hostDeviceId":"111111111",)"
      R"("controllerDeviceId":"222222222")";
  // Unlike the hello record, a grant keeps a missing list as no value and leaves the key out when
  // it is written.
  const auto none = read<SessionGrantPayload>(base + "}");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->iceServers);
  EXPECT_EQ(written(*none).find("iceServers"), std::string::npos);

  // A list whose servers are all filtered out stays present but empty. The assertion guards the
  // dereference on the following line.
  const auto allDropped = read<SessionGrantPayload>(base + R"(,"iceServers":[{"urls":["turn:x"],"credential":"c"}]})");
  ASSERT_TRUE(allDropped->iceServers);
  EXPECT_TRUE(allDropped->iceServers->empty());

  const auto mixed = read<SessionGrantPayload>(base + R"(,"iceServers":)" + kServers + "}");
  EXPECT_EQ(mixed->iceServers->size(), 2u);

  EXPECT_EQ(none->description(), "session(s, host: 111111111, controller: 222222222, token: <redacted>)");
  // Besides the exact sentence, the token's text must not occur anywhere in the description.
  EXPECT_EQ(none->description().find("secret-token"), std::string::npos);
}

TEST(HandshakePayloads, RequiredFieldsAndTypesAreEnforced) {
  // A number does not pass for a boolean, and a required field may be neither missing nor null.
  EXPECT_FALSE(failure<RegisterOKPayload>(R"({"deviceId":"1","existing":1})").empty());
  EXPECT_FALSE(failure<RegisterOKPayload>(R"({"deviceId":"1"})").empty());
  EXPECT_FALSE(failure<RegisterOKPayload>(R"({"deviceId":null,"existing":true})").empty());
  EXPECT_TRUE(read<PresencePayload>(R"({"deviceId":"1","online":true,"since":0})").ok());
  // A fractional time is refused rather than rounded, whereas zero and negative whole numbers
  // pass.
  EXPECT_FALSE(failure<PresencePayload>(R"({"deviceId":"1","online":true,"since":1.5})").empty());
  EXPECT_TRUE(read<PresencePayload>(R"({"deviceId":"1","online":false,"since":-7,"x":[]})").ok());

  // Absent optionals leave no key, and the rest come out sorted, not in the order of the fields.
  RegisterPayload registration{"key", "sig", std::string("Desk"), std::nullopt, std::nullopt};
  EXPECT_EQ(written(registration), R"({"label":"Desk","pubkey":"key","sig":"sig"})");
}

TEST(HandshakePayloads, ServerEqualityCoversEveryField) {
  ICEServerSpec a{{"stun:a"}, std::nullopt, std::nullopt, std::nullopt};
  // Starting from a copy makes `expiresAt` the one difference, so the inequality shows that this
  // field takes part in the comparison.
  ICEServerSpec b = a;
  b.expiresAt = 5;
  EXPECT_NE(a, b);
  EXPECT_FALSE(a.carriesCredentials());
  // Presence decides, not content: an empty credential still marks the server as carrying
  // credentials.
  b.credential = "";
  EXPECT_TRUE(b.carriesCredentials());
}

TEST(ErrorPayloads, ClampRetryAfter) {
  // Waits are clamped to between 0 and 86400 seconds, which is one day: -3 becomes 0 and 100000
  // becomes 86400. A missing or null wait stays absent, which differs from a wait of 0.
  const std::pair<const char *, std::optional<std::int64_t>> cases[] = {
      {R"({"code":"c","message":"m","retryAfterSec":-3})", 0},
      {R"({"code":"c","message":"m","retryAfterSec":100000})", 86400},
      {R"({"code":"c","message":"m","retryAfterSec":60})", 60},
      {R"({"code":"c","message":"m"})", std::nullopt},
      {R"({"code":"c","message":"m","retryAfterSec":null})", std::nullopt},
  };
  for (const auto &[payload, retry] : cases) {
    const auto error = read<ErrorPayload>(payload);
    ASSERT_TRUE(error.ok()) << payload;
    EXPECT_EQ(error->retryAfterSec, retry) << payload;
  }
  EXPECT_FALSE(failure<ErrorPayload>(R"({"code":"c"})").empty());
}

TEST(SessionPayloads, BoundedFieldsAreNamed) {
  const std::string ice = R"({"sessionId":"s","candidate":"c")";
  EXPECT_FALSE(read<ICEPayload>(ice + "}")->sdpMLineIndex);
  EXPECT_EQ(read<ICEPayload>(ice + R"(,"sdpMLineIndex":65535})")->sdpMLineIndex, 65535);
  EXPECT_TRUE(read<ICEPayload>(ice + R"(,"sdpMLineIndex":0})").ok());
  // Values just past either end are refused with a message that names the field; they are not
  // clamped.
  for (const char *bad : {"-1", "65536"}) {
    EXPECT_EQ(failure<ICEPayload>(ice + R"(,"sdpMLineIndex":)" + bad + "}"),
              "ICEPayload: sdpMLineIndex is not finite or is out of range");
  }
  for (const char *step : {"1", "2", "3"}) {
    EXPECT_TRUE(read<PakePayload>(std::string(R"({"sessionId":"s","payload":"AAAA","step":)") + step + "}").ok());
  }
  // The large values catch narrowing before the range check: 4294967297 is 2^32 + 1 and would turn
  // into the valid step 1 if cut to 32 bits. 1e30 and 18446744073709551615 do not fit a signed
  // 64-bit integer and must give the same error.
  for (const char *step : {"0", "4", "4294967297", "1e30", "18446744073709551615"}) {
    EXPECT_EQ(failure<PakePayload>(std::string(R"({"sessionId":"s","payload":"AAAA","step":)") + step + "}"),
              "PakePayload: step is not finite or is out of range")
        << step;
  }
  // The step is read last: a missing payload is reported even when the step is out of range.
  EXPECT_NE(failure<PakePayload>(R"({"sessionId":"s","step":9})").find("payload"), std::string::npos);
  const PakePayload pake("s", TolvaneCore::PakeMessage{2, "AAAA"});
  EXPECT_EQ(pake.message(), (TolvaneCore::PakeMessage{2, "AAAA"}));
}

TEST(SessionPayloads, SignatureNeedsAllFourFields) {
  // The last four fields form the signature. It exists when all of them hold text; an empty `mac`
  // and a missing one each make the whole signature absent, so a partial one is not handed on.
  SDPPayload sdp{"s", "offer", "v=0", std::nullopt, "fp", "pk", "sig", "mac"};
  EXPECT_EQ(sdp.signature(), (TolvaneCore::SdpSignature{"fp", "pk", "sig", "mac"}));
  sdp.mac = "";
  EXPECT_FALSE(sdp.signature());
  sdp.mac.reset();
  EXPECT_FALSE(sdp.signature());
  const SDPPayload bare{"s", "answer", "v=0", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(written(bare), R"({"sdp":"v=0","sdpType":"answer","sessionId":"s"})");
  // The four strings go in and come back in the same order, so the builder and signature() have to
  // agree on it.
  EXPECT_EQ(SDPPayload::withSignature("s", "offer", "v=0", true, {"a", "b", "c", "d"}).signature(),
            (TolvaneCore::SdpSignature{"a", "b", "c", "d"}));
}

TEST(SessionPayloads, RenewAndPushedListsKeepCredentials) {
  // Here the server keeps its username and credential, whereas the hello and grant records drop
  // such servers. Sharing one list reader between them would break one side.
  const auto renew = read<RenewOKPayload>(R"({"sessionId":"s","sessionToken":"t","expiresAt":1,"ttlSec":2,)"
                                          R"("iceServers":[{"urls":["turn:x"],"username":"u","credential":"c"}]})");
  ASSERT_TRUE(renew.ok());
  ASSERT_EQ(renew->iceServers->size(), 1u);
  EXPECT_EQ((*renew->iceServers)[0].credential, "c");
  // A missing list and an empty one are kept apart, as in the grant.
  EXPECT_FALSE(read<RenewOKPayload>(R"({"sessionId":"s","sessionToken":"t","expiresAt":1,"ttlSec":2})")->iceServers);
  EXPECT_TRUE(read<RenewOKPayload>(R"({"sessionId":"s","sessionToken":"t","expiresAt":1,"ttlSec":2,"iceServers":[]})")
                  ->iceServers->empty());
  // For a pushed list the `iceServers` member is required.
  EXPECT_FALSE(failure<ICEServersPayload>(R"({"sessionId":"s"})").empty());
  const auto pushed = read<ICEServersPayload>(R"({"sessionId":"s","iceServers":[{"urls":["turn:x"],"username":"u"}]})");
  EXPECT_EQ(pushed->iceServers[0].username, "u");
  EXPECT_FALSE(failure<ResumeOKPayload>(R"({"sessionId":"s","sessionToken":"t","expiresAt":1,"ttlSec":2,)"
                                        R"("peerAttached":true})")
                   .empty());
  EXPECT_EQ(read<ByePayload>(R"({"sessionId":"s","reason":"stale_no_token"})")->reason, "stale_no_token");
  // The extra parentheses are needed because the preprocessor would otherwise split the macro's
  // arguments at the comma inside the braces.
  EXPECT_EQ((ResumePayload{"abc", "secret"}).description(), "resume(abc, token: <redacted>)");
}

TEST(PayloadCatalogue, EveryMessageTypeNamesAKnownRecord) {
  for (auto type : Wire::MessageType::all) {
    const auto record = PayloadCatalogue::recordForMessageType(type);
    ASSERT_TRUE(record) << type;
    // This checks just the outer optional, which tells whether the record name is known. The inner
    // result may still be a failure, since `{}` lacks the fields that many records require.
    EXPECT_TRUE(PayloadCatalogue::reencode(*record, "{}")) << *record;
  }
  // Reencoding reads into the record and writes it out again, so the unknown member `x` is lost.
  // Both layers are asserted before value() is used.
  const auto reencoded = PayloadCatalogue::reencode("ByePayload", R"({"reason":"r","sessionId":"s","x":1})");
  ASSERT_TRUE(reencoded && reencoded->ok());
  EXPECT_EQ(WireJson::write(reencoded->value()), R"({"reason":"r","sessionId":"s"})");
  // An unknown name gives no value at all, as distinct from a payload that fails to decode.
  EXPECT_FALSE(PayloadCatalogue::reencode("NoSuchPayload", "{}"));
}

}  // namespace
}  // namespace farhand
