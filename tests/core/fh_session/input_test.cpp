/*
 * Checks the small predicates that guard session input, and the exact sentence tied to each error.
 * The forms are strict: letter case, length and ASCII digits all count, and nothing is normalised
 * before the comparison.
 */
#include "fh_session/input.h"

#include <gtest/gtest.h>

namespace input = fh_session::input;

TEST(SessionInputChecks, AcceptOnlyTheExactForms) {
  EXPECT_TRUE(input::session_id("0123456789abcdef0123456789abcdef"));
  EXPECT_FALSE(input::session_id("0123456789ABCDEF0123456789abcdef"));
  EXPECT_FALSE(input::session_id("0123456789abcdef0123456789abcde"));
  EXPECT_TRUE(input::device_id("123456789"));
  EXPECT_FALSE(input::device_id("12345678"));
  EXPECT_FALSE(input::device_id("12345678\xD9\xA1"));  // non-ASCII digit
  EXPECT_TRUE(input::sdp_type("offer"));
  EXPECT_TRUE(input::sdp_type("answer"));
  EXPECT_FALSE(input::sdp_type("Offer"));
  // With no session held, no id can match, so the answer is false rather than a pass.
  EXPECT_FALSE(input::held_session("a", std::nullopt));
  EXPECT_TRUE(input::held_session("a", std::string_view("a")));
}

// Compared word for word, so a change of wording in the code must be made here too.
TEST(SessionInputChecks, ReportTheirSentences) {
  EXPECT_EQ(input::text(input::InputError::SessionId), "sessionId must be 32 lowercase hex characters");
  EXPECT_EQ(input::text(input::InputError::DeviceId), "a device id must be exactly 9 digits");
  EXPECT_EQ(input::text(input::InputError::SdpType), "sdpType must be offer or answer");
  EXPECT_EQ(input::text(input::InputError::NotHeldSession), "the sessionId is not the one this machine holds");
}
