/*
 * Pins down the wire format of protocol frames: the bytes that encoding yields, the order in which
 * decoding refuses input, and the wording and equality of the resulting errors. Encoding is
 * checked mostly by comparing whole strings, so key order, spacing and escaping are part of the
 * contract. Decoding is fed frame literals or freshly encoded frames through two helpers that
 * unwrap either the error or the envelope. The later tests follow a payload from its raw JSON text
 * in the envelope to a typed record, and an error frame to a protocol error.
 */
#include "FarHandCore/Protocol/Envelope.h"

#include <gtest/gtest.h>

#include <cmath>

#include "FarHandCore/Protocol/EmptyPayload.h"
#include "FarHandCore/Protocol/ErrorPayload.h"
#include "FarHandCore/Protocol/ICEPayload.h"
#include "FarHandCore/Protocol/SDPPayload.h"
#include "FarHandCore/Protocol/Wire.h"

namespace farhand {
namespace {

// Unwraps the error of a frame that must be refused. EXPECT_FALSE does not leave the function, so
// an accepted frame still needs a return value: missingType() is a filler, and the test has
// already been marked as failed by then, even if the caller expected missingType().
WireError decodeError(std::string_view bytes) {
  const auto result = Envelope::decode(bytes);
  EXPECT_FALSE(result.ok()) << bytes;
  return result.ok() ? WireError::missingType() : result.error();
}

// Unwraps the envelope of a frame that must decode. On refusal the failure message shows the frame
// and the error's sentence, and an envelope with an empty type is returned so that the caller's
// remaining checks can run. The result is not const, so its value can be moved out.
Envelope decoded(std::string_view bytes) {
  auto result = Envelope::decode(bytes);
  EXPECT_TRUE(result.ok()) << bytes << " -> " << (result.ok() ? "" : result.error().description());
  return result.ok() ? std::move(result).value() : Envelope("", {}, {}, {}, "");
}

TEST(EnvelopeEncode, WritesSortedCompactFramesWithOptionalMembersLeftOut) {
  // The arguments are type, id, re, ts and payload, but the members come out in alphabetical
  // order. An absent `re` is left out rather than written as null.
  auto heartbeat = Envelope::encode("heartbeat", std::string("c-7"), std::nullopt, 1700000000123, EmptyPayload{});
  ASSERT_TRUE(heartbeat.ok());
  EXPECT_EQ(*heartbeat, R"({"id":"c-7","payload":{},"ts":1700000000123,"type":"heartbeat","v":5})");

  // With id, re and ts all absent, the payload still appears as `{}`.
  auto bare = Envelope::encode("heartbeat", std::nullopt, std::nullopt, std::nullopt, EmptyPayload{});
  EXPECT_EQ(*bare, R"({"payload":{},"type":"heartbeat","v":5})");

  auto reset = Envelope::encode("input_reset", std::nullopt, std::nullopt, 5, EmptyPayload{});
  EXPECT_EQ(*reset, R"({"payload":{},"ts":5,"type":"input_reset","v":5})");

  // With all the members present, `re` sorts between `payload` and `ts`. A negative time is
  // written as it stands.
  auto withRe = Envelope::encode("x", std::string("a"), std::string("b"), -3, EmptyPayload{});
  EXPECT_EQ(*withRe, R"({"id":"a","payload":{},"re":"b","ts":-3,"type":"x","v":5})");
}

TEST(EnvelopeEncode, EscapesSlashesSortsNestedKeysAndKeepsUnicode) {
  // The slash must come out as `\/`. Nested keys sort by byte value: `sdpMLineIndex` precedes
  // `sdpMid` because the capital L is smaller than the lowercase i at the first differing
  // position.
  ICEPayload ice{"s", "candidate:a/b", std::string("0"), 1};
  auto frame = Envelope::encode("ice", std::nullopt, std::nullopt, std::nullopt, ice);
  ASSERT_TRUE(frame.ok());
  EXPECT_EQ(
      *frame,
      R"({"payload":{"candidate":"candidate:a\/b","sdpMLineIndex":1,"sdpMid":"0","sessionId":"s"},"type":"ice","v":5})");

  ErrorPayload error{"x", "caf\u00e9 \"q\" \\ \n\x01", std::nullopt, std::nullopt};
  auto errorFrame = Envelope::encode("error", std::nullopt, std::nullopt, std::nullopt, error);
  EXPECT_EQ(
      *errorFrame,
      "{\"payload\":{\"code\":\"x\",\"message\":\"caf\u00e9 \\\"q\\\" \\\\ \\n\\u0001\"},\"type\":\"error\",\"v\":5}");
}

TEST(EnvelopeEncode, RefusesNonFiniteNumbersAndInvalidText) {
  // JSON has no notation for NaN, and nlohmann's own dump would write null in its place, so the
  // encoder has to refuse the value to keep a number from silently changing into null.
  const auto nan = Envelope::encodeObject("x", {}, {}, {}, nlohmann::json{{"scale", std::nan("")}});
  EXPECT_FALSE(nan.ok());
  // The infinity sits one object deeper, so a check of the top-level members alone would miss it.
  const auto inf = Envelope::encodeObject("x", {}, {}, {}, nlohmann::json{{"a", {{"b", HUGE_VAL}}}});
  EXPECT_FALSE(inf.ok());
  // The byte 0xff cannot occur in valid UTF-8. The failure is returned as a result, not thrown to
  // the caller.
  const auto badText = Envelope::encode("x", {}, {}, {}, ErrorPayload{"\xff", "m", {}, {}});
  EXPECT_FALSE(badText.ok());
}

TEST(EnvelopeEncode, EmptyFrameCarriesTheCurrentTime) {
  const auto frame = Envelope::encodeEmpty("refresh_code", std::string("c-1"));
  ASSERT_TRUE(frame.ok());
  const Envelope read = decoded(*frame);
  EXPECT_EQ(read.id, "c-1");
  ASSERT_TRUE(read.ts);
  // The bound is a moment in September 2020 counted in milliseconds. A clock value in seconds,
  // about 1.7e9, would fall far below it, so this also checks the unit.
  EXPECT_GT(*read.ts, 1'600'000'000'000);
  EXPECT_EQ(read.payload, "{}");
}

TEST(EnvelopeDecode, RefusesInTheOrderOfItsChecks) {
  struct Case {
    const char *frame;
    WireError expected;
  };
  // Three checks run in turn: the text must be a JSON object, then the version must match, then
  // the type must be a non-empty string. `{"v":-1}` has no type either, yet it reports the
  // version. A version that is missing or not a whole number reads as 0, so 5.5 is not cut down to
  // 5. Broken JSON, empty input and invalid UTF-8 all count as not being an object.
  const Case cases[] = {
      {"{}", WireError::unsupportedVersion(0)},
      {R"({"type":"hello"})", WireError::unsupportedVersion(0)},
      {R"({"v":4,"type":"hello"})", WireError::unsupportedVersion(4)},
      {R"({"v":"5","type":"hello"})", WireError::unsupportedVersion(0)},
      {R"({"v":5.5,"type":"hello"})", WireError::unsupportedVersion(0)},
      {R"({"v":-1})", WireError::unsupportedVersion(-1)},
      {R"({"v":null,"type":"hello"})", WireError::unsupportedVersion(0)},
      {"[]", WireError::notJSONObject()},
      {"[1,2]", WireError::notJSONObject()},
      {"5", WireError::notJSONObject()},
      {R"("frame")", WireError::notJSONObject()},
      {"null", WireError::notJSONObject()},
      {"{\"v\":5,", WireError::notJSONObject()},
      {"", WireError::notJSONObject()},
      {"{\"v\":5,\"type\":\"\xff\"}", WireError::notJSONObject()},
      {R"({"v":5})", WireError::missingType()},
      {R"({"v":5,"type":""})", WireError::missingType()},
      {R"({"v":5,"type":7})", WireError::missingType()},
      {R"({"v":5,"type":null})", WireError::missingType()},
  };
  for (const auto &c : cases)
    EXPECT_EQ(decodeError(c.frame), c.expected) << c.frame;
}

TEST(EnvelopeDecode, ReadsTheOptionalMembersLeniently) {
  // A frame without a payload yields the text `{}`, the same as an empty object.
  Envelope plain = decoded(R"({"v":5,"type":"watch_ok"})");
  EXPECT_EQ(plain, Envelope("watch_ok", std::nullopt, std::nullopt, std::nullopt, "{}"));
  // A version of 5.0 equals 5, and an unknown type is passed through for the caller to judge.
  EXPECT_EQ(decoded(R"({"v":5.0,"type":"some_new_type"})").type, "some_new_type");

  struct Case {
    const char *frame;
    std::optional<std::string> id;
    std::optional<std::string> re;
    std::optional<std::int64_t> ts;
    const char *payload;
  };
  // Wrongly typed optional members are dropped instead of failing the frame. Objects and arrays
  // survive as payloads, while null and scalars become `{}`. A numeric id vanishes but an empty
  // `re` is kept. A fractional ts is cut towards zero, so -1.9 gives -1; true gives 1; and 1e30,
  // which does not fit 64 bits, gives no time.
  const Case cases[] = {
      {R"({"v":5,"type":"t","payload":null})", {}, {}, {}, "{}"},
      {R"({"v":5,"type":"t","payload":[1,2]})", {}, {}, {}, "[1,2]"},
      {R"({"v":5,"type":"t","payload":3})", {}, {}, {}, "{}"},
      {R"({"v":5,"type":"t","payload":"x"})", {}, {}, {}, "{}"},
      {R"({"v":5,"type":"t","payload":true})", {}, {}, {}, "{}"},
      {R"({"v":5,"type":"t","payload":{"a":"x/y"}})", {}, {}, {}, R"({"a":"x\/y"})"},
      {R"({"v":5,"type":"t","id":12,"re":""})", {}, std::string(""), {}, "{}"},
      {R"({"v":5,"type":"t","id":"c-1","ts":"123"})", std::string("c-1"), {}, {}, "{}"},
      {R"({"v":5,"type":"t","ts":1.9})", {}, {}, 1, "{}"},
      {R"({"v":5,"type":"t","ts":-1.9})", {}, {}, -1, "{}"},
      {R"({"v":5,"type":"t","ts":true})", {}, {}, 1, "{}"},
      {R"({"v":5,"type":"t","ts":1e30})", {}, {}, {}, "{}"},
  };
  for (const auto &c : cases) {
    const Envelope envelope = decoded(c.frame);
    EXPECT_EQ(envelope.id, c.id) << c.frame;
    EXPECT_EQ(envelope.re, c.re) << c.frame;
    EXPECT_EQ(envelope.ts, c.ts) << c.frame;
    // The payload is compared as rewritten text, not as the frame's own bytes: `x/y` comes back
    // with its slash escaped.
    EXPECT_EQ(envelope.payload, c.payload) << c.frame;
  }
}

TEST(EnvelopeDecode, RefusesHostileNesting) {
  std::string deep = R"({"v":5,"type":"t","payload":)";
  // The brackets balance, so the frame is well-formed JSON and the refusal has to come from its
  // depth of 100000 levels. It is reported as notJSONObject although the outermost value is an
  // object.
  deep += std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_EQ(decodeError(deep), WireError::notJSONObject());
}

TEST(EnvelopeDecode, RoundTripsEveryFrameItWrites) {
  const auto frame =
      Envelope::encode("bye", std::string("c-3"), std::nullopt, 42, ErrorPayload{"busy", "m/n", 30, std::string("r")});
  ASSERT_TRUE(frame.ok());
  const Envelope read = decoded(*frame);
  // The payload text is parsed again before encoding, so equal bytes show that sorting, the
  // escaped slash in `m/n` and the absent `re` all survive a full trip.
  const auto again = Envelope::encodeObject(read.type, read.id, read.re, read.ts, nlohmann::json::parse(read.payload));
  EXPECT_EQ(*again, *frame);
}

TEST(EnvelopeRelayedFrames, RefusalsNameTheTypeBeforeTheCoresReason) {
  const WireError error = decodeError(R"({"v":5,"type":"ice","payload":{}})");
  ASSERT_EQ(error.kind(), WireError::Kind::badPayload);
  // Calling rfind with position 0 can match at the very start only, so a result of 0 means that
  // the text begins with the prefix.
  EXPECT_EQ(error.badPayloadText().rfind("ice: ", 0), 0u) << error.badPayloadText();
  EXPECT_EQ(error.description().rfind("The payload could not be decoded: ice: ", 0), 0u);
  // Other spellings and other types are not relayed types and are not screened.
  EXPECT_EQ(decoded(R"({"v":5,"type":"SDP","payload":{}})").type, "SDP");
  EXPECT_EQ(decoded(R"({"v":5,"type":"bye","payload":{}})").type, "bye");
}

TEST(EnvelopeRelayedFrames, AcceptedFramesReadAsTheirRecords) {
  // An empty candidate is a valid value here, and the absent line index must stay absent rather
  // than become 0.
  const std::string frame =
      R"({"v":5,"type":"ice","payload":{"sessionId":"0123456789abcdef0123456789abcdef","candidate":""}})";
  const auto result = Envelope::decode(frame);
  ASSERT_TRUE(result.ok()) << result.error().description();
  const auto ice = result->decodePayload<ICEPayload>();
  ASSERT_TRUE(ice.ok());
  EXPECT_EQ(ice->candidate, "");
  EXPECT_FALSE(ice->sdpMLineIndex);
}

TEST(EnvelopePayloads, FailuresNameTheRecord) {
  // Built directly, this envelope never passes through decode, so the refusal comes from
  // decodePayload. Its prefix is the record's name, whereas decode puts the message type there.
  const Envelope envelope("sdp", std::nullopt, std::nullopt, std::nullopt, "{}");
  const auto sdp = envelope.decodePayload<SDPPayload>();
  ASSERT_FALSE(sdp.ok());
  EXPECT_EQ(sdp.error().badPayloadText().rfind("SDPPayload: ", 0), 0u);
  // Even a record without fields insists on an object, so an array is refused, while the unknown
  // key in the next envelope is ignored.
  const Envelope array("x", std::nullopt, std::nullopt, std::nullopt, "[1,2]");
  EXPECT_FALSE(array.decodePayload<EmptyPayload>().ok());
  const Envelope unrelated("x", std::nullopt, std::nullopt, std::nullopt, R"({"a":1})");
  EXPECT_TRUE(unrelated.decodePayload<EmptyPayload>().ok());
}

TEST(EnvelopeProtocolErrors, TurnErrorFramesIntoProtocolErrors) {
  const auto busy = Envelope("error", {}, {}, {}, R"({"code":"busy","message":"in a session"})").asProtocolError();
  ASSERT_TRUE(busy);
  // A frame without `retryAfterSec` equals an error built with 0, and the accessor below turns
  // that 0 back into no value.
  EXPECT_EQ(*busy, WireError::protocolError("busy", "in a session", 0, std::nullopt));
  EXPECT_EQ(busy->description(), "busy: in a session");
  EXPECT_EQ(busy->serverCode(), "busy");
  EXPECT_EQ(busy->serverMessage(), "in a session");
  EXPECT_FALSE(busy->retryAfterSec());
  EXPECT_FALSE(busy->reason());

  const auto limited =
      Envelope("error", {}, {}, {}, R"({"code":"rate_limited","message":"m","retryAfterSec":30,"reason":"r"})")
          .asProtocolError();
  EXPECT_EQ(limited->retryAfterSec(), 30);
  EXPECT_EQ(limited->reason(), "r");

  // An error frame whose payload cannot be read still yields a protocol error, with a fixed code
  // and message, so the caller does not lose the fact that the peer reported one.
  const auto unreadable = Envelope("error", {}, {}, {}, "{}").asProtocolError();
  EXPECT_EQ(*unreadable, WireError::protocolError("internal", "undecodable error frame"));
  EXPECT_EQ(unreadable->description(), "internal: undecodable error frame");

  // The type is matched by exact case, so `Error` gives nothing even though its payload is valid.
  EXPECT_FALSE(Envelope("Error", {}, {}, {}, R"({"code":"a","message":"b"})").asProtocolError());
}

TEST(WireErrorText, EachCaseHasItsSentence) {
  EXPECT_EQ(WireError::unsupportedVersion(0).description(), "Unsupported protocol version 0.");
  EXPECT_EQ(WireError::unsupportedVersion(-1).description(), "Unsupported protocol version -1.");
  EXPECT_EQ(WireError::notJSONObject().description(), "The frame was not a JSON object.");
  EXPECT_EQ(WireError::missingType().description(), "The frame has no `type`.");
  EXPECT_EQ(WireError::badPayload("x: y").description(), "The payload could not be decoded: x: y");
  EXPECT_FALSE(WireError::badPayload("x").serverCode());
  // A negative wait is treated like no wait at all.
  EXPECT_FALSE(WireError::protocolError("a", "b", -5).retryAfterSec());
  EXPECT_NE(WireError::protocolError("a", "b", 0, std::string("r")), WireError::protocolError("a", "b"));
}

TEST(WireVocabulary, ComparesExactly) {
  // The sizes are fixed here, so adding or removing a word in one of these lists means changing
  // its number too.
  EXPECT_EQ(Wire::MessageType::all.size(), 28u);
  EXPECT_EQ(Wire::ErrorCode::all.size(), 18u);
  EXPECT_EQ(Wire::ByeReason::all.size(), 12u);
  EXPECT_NE(std::string_view("ERROR"), Wire::MessageType::error);
  // A constant's name and its wire text can differ, as this line and the next show; comparisons
  // must use the text.
  EXPECT_EQ(Wire::ErrorCode::internalError, "internal");
  EXPECT_EQ(Wire::MessageType::registerDevice, "register");
  // The stale reason is kept outside the list, so code that walks `all` does not meet it.
  for (auto reason : Wire::ByeReason::all)
    EXPECT_NE(reason, Wire::staleNoTokenReason);
}

}  // namespace
}  // namespace farhand
