/*
 * Feeds CoreBoundary made-up replies through lambdas that play the part of core exports, and
 * checks what comes out. A reply is malloc'd text that call() takes over, reads and turns into a
 * ValueRecord or a TolvaneCoreError; errorFor() catches the latter so that whole errors can be
 * compared. The argument tests look from the other side, at the CoreBytes a body receives for
 * absent, empty and filled values. The last tests exercise the error type and the envelope reader
 * without a call.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TolvaneCore/CoreBoundary.h"
#include "TolvaneCore/CoreEnvelope.h"
#include "tolvane_core.h"

using TolvaneCore::CoreBoundary;
using TolvaneCore::CoreBytes;
using TolvaneCore::TolvaneCoreError;

namespace {

struct ValueRecord {
  std::string value;
};
// Found by argument-dependent lookup when the boundary reads a ValueRecord. at() throws when
// "value" is missing and get_to() throws when it is not a string, which is what the undecodable
// cases below rely on.
void from_json(const nlohmann::json &json, ValueRecord &record) { json.at("value").get_to(record.value); }

// A reply text as an export hands it out (released by tolvane_string_free, so malloc'd).
char *reply(std::string_view text) {
  // The extra byte holds the terminator, so an empty text still asks for one byte and stays
  // distinct from the null reply.
  char *out = static_cast<char *>(std::malloc(text.size() + 1));
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return out;
}

// The error call() raises for `text`, or a failure when it raises none.
TolvaneCoreError errorFor(char *text) {
  try {
    // The pointer goes to call() exactly once, and call() releases it, so a caller must not use
    // `text` again.
    CoreBoundary::call<ValueRecord>([text] { return text; });
  } catch (const TolvaneCoreError &error) {
    return error;
  }
  // ADD_FAILURE does not return, so an error with an empty message follows it and the caller's own
  // comparison can still run.
  ADD_FAILURE() << "no error raised";
  return TolvaneCoreError("");
}

bool startsWith(const std::string &text, std::string_view prefix) { return text.starts_with(prefix); }

}  // namespace

// Every case below also runs under AddressSanitizer in CI: a reply released twice or never fails
// there.
TEST(CoreBoundaryCall, ReadsTheResultRecordIgnoringOtherKeys) {
  auto record = CoreBoundary::call<ValueRecord>([] { return reply(R"({"extra":[1],"ok":true,"value":"v"})"); });
  EXPECT_EQ(record.value, "v");
}

// Covers both halves of a refusal separately: a missing or null "error" falls back to a general
// sentence, while "kind" is passed on as it is, even when it is a word like "other" or comes
// without a message.
TEST(CoreBoundaryCall, RaisesTheReplysRefusalWithItsKind) {
  struct Case {
    std::string reply;
    TolvaneCoreError expected;
  };
  const std::vector<Case> cases = {
      {R"({"error":"argument sdp is not valid UTF-8","ok":false})",
       TolvaneCoreError("argument sdp is not valid UTF-8")},
      {R"({"error":"key confirmation failed","kind":"authentication","ok":false})",
       TolvaneCoreError("key confirmation failed", "authentication")},
      {R"({"error":"odd","kind":"other","ok":false})", TolvaneCoreError("odd", "other")},
      {R"({"ok":false})", TolvaneCoreError("the shared core rejected the call")},
      {R"({"kind":"authentication","ok":false})",
       TolvaneCoreError("the shared core rejected the call", "authentication")},
      {R"({"error":null,"ok":false})", TolvaneCoreError("the shared core rejected the call")},
      {R"({"ok":false,"error":"result contained a NUL byte"})", TolvaneCoreError("result contained a NUL byte")},
  };
  // A new reply is built for each case because call() consumes it; c.reply itself stays intact for
  // the failure output.
  for (const auto &c : cases)
    EXPECT_EQ(errorFor(reply(c.reply)), c.expected) << c.reply;
}

// A null pointer means there is no text to parse, so it gets its own sentence instead of the
// undecodable one.
TEST(CoreBoundaryCall, NullReplyIsAnAllocationFailure) {
  EXPECT_EQ(errorFor(nullptr), TolvaneCoreError("the shared core could not allocate a result"));
}

TEST(CoreBoundaryCall, UnreadableRepliesAreUndecodableNeverRejections) {
  const std::vector<std::string> replies = {
      "not json",
      R"({"ok":true,"value":"\xff"})",  // invalid UTF-8 inside a text
      R"([false])",
      R"({"ok":true})",             // record key missing
      R"({"ok":true,"value":7})",   // record key of the wrong type
      R"({"ok":"false"})",          // no Boolean "ok": goes on to the record
      R"({"error":5,"ok":false})",  // no envelope, so no rejection either
      "",
  };
  for (const auto &text : replies) {
    // {"ok":"false"} shows the order: without a Boolean "ok" there is no envelope, so reading
    // moves on to the record, which then fails for want of "value".
    TolvaneCoreError error = errorFor(reply(text));
    EXPECT_TRUE(startsWith(error.message(), "the shared core returned an undecodable result: "))
        << text << " -> " << error;
    // The prefix check alone would accept a bare prefix; a longer message proves that a
    // description follows it.
    EXPECT_GT(error.message().size(), CoreBoundary::kUndecodable.size()) << "the reader's description is missing";
    // No kind may be set here, or a garbled reply could pass for an authentication failure.
    EXPECT_EQ(error.kind(), std::nullopt);
  }
}

TEST(CoreBoundaryCall, ReplyWithoutEnvelopeStillYieldsARecordThatReads) {
  // "ok" is a text here, so no envelope is found and nothing is refused; the record still has its
  // "value" and reads normally.
  auto record = CoreBoundary::call<ValueRecord>([] { return reply(R"({"ok":"no","value":"v"})"); });
  EXPECT_EQ(record.value, "v");
}

TEST(CoreBoundaryArguments, TellAbsentFromPresentEmptyAndCopyTheBytes) {
  // The accented letter takes two bytes in UTF-8, so five characters give a count of 6: counts are
  // bytes, not characters.
  const std::string text = "h\xC3\xA9llo";
  CoreBoundary::withText({std::nullopt, "", text}, [&](const std::vector<CoreBytes> &args) {
    // Fatal on purpose, since the lines below index the list.
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0].base, nullptr);
    EXPECT_EQ(args[0].count, 0);
    // An absent and an empty argument both count 0, so the base pointer is the one thing that
    // tells them apart.
    EXPECT_NE(args[1].base, nullptr);
    EXPECT_EQ(args[1].count, 0);
    ASSERT_EQ(args[2].count, 6);
    EXPECT_NE(args[2].chars(), text.data());  // a fresh buffer, not the caller's storage
    EXPECT_EQ(std::string(args[2].chars(), args[2].size()), text);
  });
}

TEST(CoreBoundaryArguments, ReturnWhatTheBodyReturnsAndFreeOnThrow) {
  const std::vector<std::uint8_t> bytes = {0, 1, 2};
  // The absent second argument adds 0 to the three bytes of the first, and the zero byte at the
  // front does not cut the count short.
  EXPECT_EQ(CoreBoundary::withBytes({bytes, std::nullopt},
                                    [](const std::vector<CoreBytes> &args) { return args[0].count + args[1].count; }),
            3);
  // The exception crosses withBytes with its type unchanged, so argument buffers have to be
  // released by unwinding and not by code after the body.
  EXPECT_THROW(
      CoreBoundary::withBytes({bytes}, [](const std::vector<CoreBytes> &) -> int { throw std::runtime_error("x"); }),
      std::runtime_error);
}

TEST(CoreBoundaryCallWithJSON, SendsTheEncodedValue) {
  std::string seen;
  auto record = CoreBoundary::callWithJSON<ValueRecord>(nlohmann::json{{"a", 1}}, [&](const CoreBytes &json) {
    // Copied inside the body, because the argument buffer belongs to the call and not to the test.
    seen.assign(json.chars(), json.size());
    return reply(R"({"ok":true,"value":"done"})");
  });
  EXPECT_EQ(seen, R"({"a":1})");
  EXPECT_EQ(record.value, "done");
}

TEST(CoreBoundaryCallWithJSON, RaisesAnEncodingFailureUnchanged) {
  bool called = false;
  // This is a real 0xFF byte, which nlohmann::json refuses to dump as UTF-8. The dump comes before
  // the body runs, so its own type_error reaches the caller and `called` stays false.
  EXPECT_THROW(CoreBoundary::callWithJSON<ValueRecord>(nlohmann::json{{"a", "\xff"}},
                                                       [&](const CoreBytes &) {
                                                         called = true;
                                                         return reply("{}");
                                                       }),
               nlohmann::json::type_error);
  EXPECT_FALSE(called);
}

TEST(TolvaneCoreErrorDescription, IsTheMessageAndKnowsAuthentication) {
  const TolvaneCoreError plain("nope");
  EXPECT_STREQ(plain.what(), "nope");
  EXPECT_EQ(plain.description(), "nope");
  EXPECT_FALSE(plain.isAuthenticationFailure());
  EXPECT_TRUE(TolvaneCoreError("x", "authentication").isAuthenticationFailure());
  // The kind is matched with regard to case.
  EXPECT_FALSE(TolvaneCoreError("x", "Authentication").isAuthenticationFailure());
}

TEST(CoreEnvelopeRead, NeedsAnObjectWithABooleanOk) {
  // The number 1 is not taken for true; without a JSON Boolean there is no envelope at all.
  EXPECT_EQ(TolvaneCore::CoreEnvelope::read(R"({"ok":1})"), std::nullopt);
  EXPECT_EQ(TolvaneCore::CoreEnvelope::read("null"), std::nullopt);
  auto envelope = TolvaneCore::CoreEnvelope::read(R"({"error":"e","kind":"k","ok":false})");
  ASSERT_TRUE(envelope);
  EXPECT_FALSE(envelope->ok);
  EXPECT_EQ(envelope->error, "e");
  EXPECT_EQ(envelope->kind, "k");
}
