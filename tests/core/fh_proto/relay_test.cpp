// Every step of the relayed-frame check through its export, in the check's order.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tolvane_core.h"

namespace {

using Json = nlohmann::json;

// Exactly 32 lowercase hex digits, the form the session id rule accepts; the refusal cases
// uppercase it or drop a digit.
const std::string kSid = "0123456789abcdef0123456789abcdef";
const std::string kCandidate = "candidate:842163049 1 udp 1677729535 192.168.1.10 54321 typ host";

// Copies the reply before releasing the C string, since the export hands over ownership. A null
// reply becomes a marker text, so a comparison fails readably instead of building a string from a
// null pointer.
std::string check(const std::string &frame) {
  char *raw = tolvane_relayed_check(reinterpret_cast<const uint8_t *>(frame.data()), frame.size());
  std::string reply = raw ? raw : "<null>";
  tolvane_string_free(raw);
  return reply;
}

// The type is dumped as JSON, so quotes and control characters in it arrive properly escaped. The
// payload is pasted in as raw text, which lets a test send an array, null or repeated members.
std::string frame(const std::string &type, const std::string &payload) {
  return R"({"v":1,"id":"f1","type":)" + Json(type).dump() + R"(,"payload":)" + payload + "}";
}

// The library's default object type sorts its keys, so the dump puts "error" before "ok" and can
// be compared with the reply byte for byte.
std::string refusal(const std::string &error) { return Json{{"error", error}, {"ok", false}}.dump(); }
std::string malformed(const std::string &field) { return refusal(field + " is out of range or malformed"); }

// A payload object from members written as JSON text, so repeats and odd values can be spelled out.
std::string object(std::initializer_list<std::string> members) {
  std::string text = "{";
  // The text is just the opening brace before the first member, so a size above 1 means that a
  // comma is due.
  for (const auto &member : members)
    text += (text.size() > 1 ? "," : "") + member;
  return text + "}";
}
std::string member(const std::string &name, const Json &value) { return Json(name).dump() + ":" + value.dump(); }
// Takes the value as literal JSON text, for spellings that matter in themselves, such as 1.0.
std::string raw_member(const std::string &name, const std::string &value) { return Json(name).dump() + ":" + value; }

// Removes the closing brace so that further members can be appended, then restores it. Because a
// candidate is already present by default, passing another one as an extra produces a repeated
// member rather than an override.
std::string ice(std::initializer_list<std::string> extra = {}, bool with_candidate = true) {
  std::string text = object({member("sessionId", kSid)});
  text.pop_back();
  if (with_candidate) text += "," + member("candidate", kCandidate);
  for (const auto &m : extra)
    text += "," + m;
  return text + "}";
}

// Gives a description that passes the member rules when the type does, so an extra member is the
// sole cause of a refusal.
std::string sdp(const std::string &type, std::initializer_list<std::string> extra = {}) {
  std::string text =
      object({member("sessionId", kSid), member("sdpType", type), member("sdp", "v=0\r\no=- 1 2 IN IP4 0.0.0.0\r\n")});
  text.pop_back();
  for (const auto &m : extra)
    text += "," + m;
  return text + "}";
}

std::string pake(const Json &step, const Json &payload) {
  return object({member("sessionId", kSid), member("step", step), member("payload", payload)});
}

// Replies are compared as whole strings, which also fixes their key order. The step number is
// echoed for pake frames alone.
TEST(RelayedCheck, AcceptsEachKindWithItsReply) {
  EXPECT_EQ(check(frame("ice", ice({member("sdpMid", "0"), member("sdpMLineIndex", 0)}))),
            R"({"ok":true,"type":"ice"})");
  EXPECT_EQ(check(frame("ice", object({member("sessionId", kSid), member("candidate", "")}))),
            R"({"ok":true,"type":"ice"})")
      << "an empty candidate without sdpMid ends the candidates";
  // Sends the optional members together. A line feed inside fp is accepted, while the tab tried
  // further down is not, and mac may be empty.
  EXPECT_EQ(check(frame("sdp", sdp("offer", {member("restart", true), member("fp", "sha-256 AB:CD\nsha-1 EF"),
                                             member("pubkey", "QUJD+/=="), member("sig", "c2ln"), member("mac", "")}))),
            R"({"ok":true,"type":"sdp"})");
  EXPECT_EQ(check(frame("sdp", sdp("answer"))), R"({"ok":true,"type":"sdp"})");
  EXPECT_EQ(check(frame("pake", pake(2, "QUJDRA=="))), R"({"ok":true,"step":2,"type":"pake"})");
}

// Repeats of "v" and of "y" inside "x", and a null "ts", do no harm here, whereas a repeated
// "type" or "payload" makes the frame unreadable in the next test.
TEST(RelayedCheck, IgnoresEnvelopeMembersItDoesNotRead) {
  const std::string payload = pake(1, "QUJD");
  EXPECT_EQ(check(R"({"v":1,"v":2,"ts":null,"re":[1,{"a":1,"a":2}],"x":{"y":1,"y":2},"type":"pake","payload":)" +
                  payload + "}"),
            R"({"ok":true,"step":1,"type":"pake"})");
}

TEST(RelayedCheck, RefusesUnreadableFramesAtTheFirstStep) {
  // A valid payload, so that a refusal can only come from the envelope around it.
  const std::string payload = ice();
  for (const std::string &bad : std::initializer_list<std::string>{
           std::string("not json"),
           std::string(""),
           std::string("[\"ice\"," + payload + "]"),
           std::string(R"({"type":"ice"})"),
           std::string(R"({"payload":)" + payload + "}"),
           std::string(R"({"type":7,"payload":)" + payload + "}"),
           std::string(R"({"type":"ice","type":"ice","payload":)" + payload + "}"),
           std::string(R"({"type":"ice","payload":)" + payload + R"(,"payload":)" + payload + "}"),
           std::string(R"({"type":"ice","payload":)" + payload + "} trailing"),
       }) {
    // Only the prefix is compared, leaving the detail after it free to change. The prefix is what
    // shows that the frame step made the refusal.
    Json reply = Json::parse(check(bad));
    EXPECT_EQ(reply["ok"], false) << bad;
    EXPECT_TRUE(reply["error"].get<std::string>().starts_with("relayed frame: ")) << bad << " -> " << reply.dump();
  }
}

TEST(RelayedCheck, RefusesInTheOrderOfTheSteps) {
  struct Case {
    std::string frame;
    std::string reply;
  };
  const std::string not_object = refusal("payload is not a JSON object without null members");
  const Case cases[] = {
      // Payload not an object, or a null member: before the type is even looked at.
      {frame("ice", "[]"), not_object},
      {frame("bye", "null"), not_object},
      {frame("ice", "\"x\""), not_object},
      {frame("ice", ice({raw_member("sdpMid", "null")})), not_object},
      {frame("pake", ice({raw_member("unknown", "null")})), not_object},
      // Types are compared byte for byte.
      {frame("bye", ice()), refusal("\"bye\" is not a relayed type")},
      {frame("ICE", ice()), refusal("\"ICE\" is not a relayed type")},
      {frame("", ice()), refusal("\"\" is not a relayed type")},
      {frame("a\"b\\c\nd\x01\x7f\xc2\x85\xc3\xa9", ice()),
       refusal("\"a\\\"b\\\\c\\nd\\u{1}\\u{7f}\\u{85}\xc3\xa9\" is not a relayed type")},
      {frame(std::string("x\0y", 3), ice()), refusal("\"x\\0y\" is not a relayed type")},
      // Session id before the member rules, then the members in their order.
      {frame("ice", object({member("sessionId", "0123456789ABCDEF0123456789ABCDEF"), member("candidate", "bad")})),
       malformed("sessionId")},
      {frame("ice", object({member("sessionId", kSid.substr(1)), member("candidate", "")})), malformed("sessionId")},
      {frame("ice", object({member("sessionId", kSid), member("candidate", "candidate:x"), member("sdpMid", "a b")})),
       malformed("candidate")},
      {frame("ice", ice({member("sdpMid", std::string(33, 'a'))})), malformed("sdpMid")},
      {frame("ice", ice({member("sdpMid", "a b"), member("sdpMLineIndex", -1)})), malformed("sdpMid")},
      {frame("ice", ice({member("sdpMLineIndex", -1)})), malformed("sdpMLineIndex")},
      {frame("sdp", sdp("Offer")), malformed("sdpType")},
      {frame("sdp", object({member("sessionId", kSid), member("sdpType", "offer"), member("sdp", " v=0")})),
       malformed("sdp")},
      {frame("sdp", object({member("sessionId", kSid), member("sdpType", "offer"), member("sdp", "v=")})),
       malformed("sdp")},
      {frame("sdp", object({member("sessionId", kSid), member("sdpType", "offer"),
                            member("sdp", "v=0" + std::string(65'534, 'x'))})),
       malformed("sdp")},
      {frame("sdp",
             object({member("sessionId", kSid), member("sdpType", "offer"), member("sdp", std::string("v=0\0", 4))})),
       malformed("sdp")},
      {frame("sdp", sdp("pranswer", {member("fp", "AB\tCD")})), malformed("fp")},
      {frame("sdp", sdp("offer", {member("fp", std::string(1'025, 'A'))})), malformed("fp")},
      {frame("sdp", sdp("offer", {member("pubkey", "QUJD-")})), malformed("pubkey")},
      {frame("sdp", sdp("offer", {member("sig", std::string(257, 'A'))})), malformed("sig")},
      {frame("sdp", sdp("offer", {member("mac", std::string(129, 'A'))})), malformed("mac")},
      {frame("pake", pake(0, "QUJD")), malformed("step")},
      {frame("pake", pake(4, "!")), malformed("step")},
      // The session's description-type rule comes last.
      {frame("sdp", sdp("pranswer")), refusal("sdpType must be offer or answer")},
      {frame("sdp", sdp("rollback")), refusal("sdpType must be offer or answer")},
  };
  // Cuts the frame shown on failure to 200 bytes, since one case carries an sdp of 3 + 65,534 =
  // 65,537 bytes.
  for (const auto &c : cases)
    EXPECT_EQ(check(c.frame), c.reply) << c.frame.substr(0, 200);
}

TEST(RelayedCheck, SchemaRefusalsComeAfterTheTypeAndBeforeTheSessionId) {
  // Rows that pair this bad id with a schema fault must still report the schema, which proves that
  // the id is checked later.
  const std::string bad_sid = member("sessionId", "nope");
  // Includes 2,147,483,648, one above the largest signed 32-bit value, and 1.0, which is refused
  // for its spelling although its value is whole. By contrast, -1 passes the schema and is refused
  // afterwards as malformed. Repeated members count as schema faults even when both copies are
  // equal.
  for (const std::string &bad : std::initializer_list<std::string>{
           frame("ice", ice({member("extra", 1)})),
           frame("ice", ice({member("sdpMLineIndex", 0.5)})),
           frame("ice", ice({raw_member("sdpMLineIndex", "1.0")})),
           frame("ice", ice({member("sdpMLineIndex", 2'147'483'648LL)})),
           frame("ice", ice({member("sdpMid", 3)})),
           frame("ice", ice({}, false)),
           frame("ice", ice({member("candidate", "")})),
           frame("ice", object({bad_sid, member("candidate", 1)})),
           frame("sdp", sdp("offer", {member("restart", "true")})),
           frame("sdp", object({member("sessionId", kSid), member("sdpType", "offer")})),
           frame("pake", object({member("sessionId", kSid), member("step", "1"), member("payload", "QUJD")})),
           frame("pake",
                 object({member("sessionId", kSid), member("step", 1), member("payload", "QUJD"), member("step", 1)})),
           frame("pake", object({bad_sid, member("step", 1), member("payload", "QUJD"), member("payload", "QUJD")})),
       }) {
    Json reply = Json::parse(check(bad));
    EXPECT_EQ(reply["ok"], false) << bad;
    EXPECT_TRUE(reply["error"].get<std::string>().starts_with("payload does not match the schema: "))
        << bad << " -> " << reply.dump();
  }
}

// 4,096 characters is the longest payload accepted. Adding "AAAA" keeps the length a multiple of
// four, so that refusal comes from the size and not from the padding shape.
TEST(RelayedCheck, PakePayloadHasTheShapeOfPaddedBase64) {
  const std::string longest(4'096, 'A');
  for (const std::string &good : std::initializer_list<std::string>{"QUJD", "QQ==", "QUI=", "ab+/", longest}) {
    EXPECT_EQ(check(frame("pake", pake(3, good))), R"({"ok":true,"step":3,"type":"pake"})") << good;
  }
  for (const std::string &bad : std::initializer_list<std::string>{"", "QUJ", "Q===", "====", "Q=Q=", "QUJD\n", "QU D",
                                                                   "QUJ-", longest + "AAAA"}) {
    EXPECT_EQ(check(frame("pake", pake(1, bad))), malformed("payload")) << bad;
  }
}

// Ties the frame check to the candidate grammar with a few samples. The refused line ends in
// "raddr" without a value, an unpaired extension name.
TEST(RelayedCheck, CandidateGrammarDecidesTheCandidateMember) {
  for (const std::string &good : std::initializer_list<std::string>{
           kCandidate, std::string("candidate:1 1 tcp 2105458943 10.0.0.1 9 typ host tcptype active"),
           std::string("candidate:3 1 udp 2122260223 1f0c8b5a-1d2e-4c3b-9a8f-0123456789ab.local 60000 typ host"),
           std::string("candidate:4 1 udp 1686052607 203.0.113.7 61000 typ srflx raddr 192.168.1.10 rport 54321")}) {
    EXPECT_EQ(check(frame("ice", object({member("sessionId", kSid), member("candidate", good)}))),
              R"({"ok":true,"type":"ice"})")
        << good;
  }
  EXPECT_EQ(check(frame("ice", object({member("sessionId", kSid), member("candidate", kCandidate + " raddr")}))),
            malformed("candidate"));
}

// These faults are found before the frame is read as JSON, so their texts name the argument and
// lack the "relayed frame: " prefix.
TEST(RelayedCheck, ArgumentFaultsNameFrameJson) {
  // A plain byte array without a terminator: the length passed is 3, and the NUL in the middle
  // must be noticed rather than end the text.
  const char nul[] = {'{', '\0', '}'};
  char *raw = tolvane_relayed_check(reinterpret_cast<const uint8_t *>(nul), sizeof nul);
  EXPECT_STREQ(raw, R"({"error":"argument frame_json contains a NUL byte","ok":false})");
  tolvane_string_free(raw);
  // A null pointer is an argument fault even with length 0, unlike an empty frame, which is
  // refused as unreadable.
  raw = tolvane_relayed_check(nullptr, 0);
  EXPECT_STREQ(raw, R"({"error":"argument frame_json must not be null","ok":false})");
  tolvane_string_free(raw);
  // 0xE9 opens a three-byte sequence in UTF-8, but a quote follows it, so the bytes cannot be
  // decoded.
  const uint8_t latin1[] = {'"', 0xE9, '"'};
  raw = tolvane_relayed_check(latin1, sizeof latin1);
  EXPECT_STREQ(raw, R"({"error":"argument frame_json is not valid UTF-8","ok":false})");
  tolvane_string_free(raw);
}

}  // namespace
