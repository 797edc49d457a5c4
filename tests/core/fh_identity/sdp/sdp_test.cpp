/*
 * Checks the description rules directly on the library functions: collecting fingerprints,
 * stripping candidates and building the message to sign. These functions return either a result or
 * an error, and small helpers turn both into one string so that a table can list successes and
 * refusals side by side. No state is shared between the tests.
 */
#include "fh_identity/sdp.h"

#include <gtest/gtest.h>

namespace {

using namespace fh_identity::sdp;

std::string list_or_error(std::string_view sdp) {
  auto result = fingerprints(sdp);
  if (auto *list = std::get_if<std::string>(&result)) return *list;
  return std::string(text(std::get<SdpAuthError>(result)));
}
std::string stripped_or_error(std::string_view sdp) {
  auto result = without_candidates(sdp);
  if (auto *stripped = std::get_if<std::string>(&result)) return *stripped;
  return std::string(text(std::get<SdpAuthError>(result)));
}

constexpr const char *kNone = "the SDP carries no a=fingerprint attribute";
constexpr const char *kMalformed = "the SDP contains a NUL byte or a carriage return that does not end a line";

TEST(SdpFingerprints, CollectsDistinctValuesSorted) {
  // Repeated values collapse into one, and sorting compares the whole value, so "sha-1 DD" comes
  // before "sha-256 BB". Attribute names must match exactly in case and spacing, and a blank value
  // counts as no fingerprint. The last entry gives its length, 26, because the NUL would otherwise
  // end the string at 25.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"v=0\r\na=fingerprint:sha-256 AA:BB\r\nm=video\r\na=fingerprint:sha-256 AA:BB\r\nm=application\r\n"
       "a=fingerprint:sha-256 AA:BB\r\n",
       "sha-256 AA:BB"},
      {"a=fingerprint:sha-256 CC\na=fingerprint:sha-1 DD\na=fingerprint:sha-256 BB",
       "sha-1 DD\nsha-256 BB\nsha-256 CC"},
      {"  a=fingerprint:sha-256 AA  \r\n\ta=fingerprint: sha-256 BB\t\n", "sha-256 AA\nsha-256 BB"},
      {"\u00A0a=fingerprint:sha-256 AA\u2003\n", "sha-256 AA"},  // Unicode white space trims too
      {"a=Fingerprint:sha-256 AA\na= fingerprint:sha-256 BB\na=fingerprint:   \na=fingerprint:\n", kNone},
      {"v=0\r\n", kNone},
      {"", kNone},
      {"a=fingerprint:sha-256 AA\rb", kMalformed},
      {"a=fingerprint:sha-256 AA\r", kMalformed},
      {std::string("a=fingerprint:sha-256 AA\n\0", 26), kMalformed},
  };
  for (const auto &[sdp, expected] : cases)
    EXPECT_EQ(list_or_error(sdp), expected) << sdp;
}

TEST(SdpCandidates, StripsOnlyCandidateLinesKeepingEveryOtherByte) {
  // A removed line takes its own line ending with it, and the lines around it keep theirs. White
  // space around a line is ignored when matching but preserved on lines that stay. The
  // end-of-candidates line must match in full, so the one ending in -x survives.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"v=0\r\na=candidate:1 1 udp 1 1.2.3.4 5 typ host\r\n  a=candidate:2\r\na=mid:0\r\na=end-of-candidates  \r\n"
       "a=end-of-candidates-x\r\nlast",
       "v=0\r\na=mid:0\r\na=end-of-candidates-x\r\nlast"},
      {"v=0\na=candidate:1\n", "v=0\n"},
      {"a=candidate:1", ""},
      {"v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\n", "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\n"},
      {"v=0\r\na=candidate\r", kMalformed},
  };
  for (const auto &[sdp, expected] : cases)
    EXPECT_EQ(stripped_or_error(sdp), expected) << sdp;
}

// Several inputs are wrong in more than one way, such as an upper-case id with an empty list. The
// expected text fixes which check answers first: presence, session id, type, then list.
TEST(SdpMessage, ChecksSessionTypeAndListInOrder) {
  auto outcome = [](std::string_view session, std::string_view type, std::string_view list) {
    auto result = message_to_sign(session, type, list);
    if (auto *message = std::get_if<std::vector<std::uint8_t>>(&result)) {
      return std::string(message->begin(), message->end());
    }
    return std::string(text(std::get<SdpAuthError>(result)));
  };
  const std::string id = "0123456789abcdef0123456789abcdef";
  EXPECT_EQ(outcome(id, "offer", "sha-256 AA\nsha-256 BB"),
            "tamberlowen/sdp/v1|" + id + "|offer|sha-256 AA\nsha-256 BB");
  EXPECT_EQ(outcome("", "offer", ""), "sessionId and sdpType are required");
  EXPECT_EQ(outcome(id, "", "x"), "sessionId and sdpType are required");
  EXPECT_EQ(outcome("0123456789ABCDEF0123456789ABCDEF", "offer", ""), "sessionId must be 32 lowercase hex characters");
  EXPECT_EQ(outcome(id, "pranswer", ""), "sdpType must be offer or answer");
  EXPECT_EQ(outcome(id, "answer", ""), kNone);
  // The payload is the message without the purpose prefix.
  EXPECT_EQ(std::get<std::string>(payload(id, "answer", "x")), id + "|answer|x");
}

}  // namespace
