/*
 * Feeds JSON replies to session_reply::read and checks both sides of its contract: a well-formed
 * reply turns into typed actions and a state, and one that breaks the contract ends the process.
 * reply() wraps an action list and a state object into one envelope, and replaced() derives a
 * variant of kState that differs in a single spot. A failing case therefore points at the one
 * thing that was changed.
 */
#include <gtest/gtest.h>

#include <string>

#include "TolvaneCore/SessionReply.h"

namespace TolvaneCore {
namespace {

// Absent values are written as null here, not left out. The death test below relies on that
// difference: null is accepted, while removing a key such as hasSession is fatal.
const std::string kState =
    R"({"closedReason":null,"consentExpiresAtMs":1500,"consentPromptId":"p","consentRequired":true,)"
    R"("hasSession":false,"iceState":"new","isOfferer":false,"peerDeviceId":null,"peerStarted":false,)"
    R"("phase":"closed","relayOnly":false,"rememberedAccessCode":null,"resumeInFlight":false,"role":"host",)"
    R"("serverAdvertisedSessionId":null,"sessionId":null,"sessionToken":null,"signalingUp":false})";

std::string reply(const std::string &actions, const std::string &state = kState) {
  return R"({"actions":)" + actions + R"(,"ok":true,"state":)" + state + "}";
}

// `from` must occur in `text`. If it did not, find would give npos and replace would throw
// std::out_of_range, so a case cannot quietly run on an unchanged state.
std::string replaced(std::string text, const std::string &from, const std::string &to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

TEST(WrapperSessionReply, ReadsActionsAndMissingOptionalFields) {
  auto response = session_reply::read(
      reply(R"([{"action":"promptForConsent","expiresAtMs":1500,"promptId":"p","replacesPrevious":true},)"
            R"({"action":"dismissConsentPrompt","outcome":"cancelled"},{"action":"scheduleResume","afterSec":7}])")
          .c_str());
  ASSERT_TRUE(response.actions.has_value());
  ASSERT_EQ(response.actions->size(), 3u);
  const auto &prompt = std::get<session_action::PromptForConsent>(response.actions->at(0));
  // 1500 ms in the reply becomes 1.5 s since the epoch.
  EXPECT_EQ(prompt.expiresAt.time_since_epoch(), CoreSeconds(1.5));
  EXPECT_EQ(prompt.promptID, "p");
  EXPECT_TRUE(prompt.replacesPrevious);
  EXPECT_EQ(response.actions->at(1), SessionAction(session_action::DismissConsentPrompt{ConsentOutcome::Cancelled}));
  EXPECT_EQ(response.actions->at(2), SessionAction(session_action::ScheduleResume{7}));

  ASSERT_TRUE(response.state.has_value());
  EXPECT_EQ(response.state->phase, SessionPhase::closed(""));  // a missing reason reads as empty
  EXPECT_EQ(response.state->consentExpiresAtMs, 1500);

  // An unknown role is tolerated and reads as no role, unlike an unknown phase or iceState, which
  // are fatal in the death test.
  auto unknownRole =
      session_reply::read(reply("[]", replaced(kState, R"("role":"host")", R"("role":"viewer")")).c_str());
  EXPECT_FALSE(unknownRole.state->role.has_value());

  // A refusal may come without a state, so a caller has to look at ok or at the optional before
  // using it.
  auto refusal = session_reply::read(R"({"ok":false})");
  EXPECT_FALSE(refusal.ok);
  EXPECT_FALSE(refusal.state.has_value());
}

TEST(WrapperSessionReplyDeathTest, StopsOnARepliesItCannotRead) {
  // The threadsafe style runs the test binary afresh for the dying statement instead of just
  // forking, so threads in the parent cannot disturb it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string broken = "broke its contract";
  EXPECT_DEATH(session_reply::read(nullptr), broken);
  EXPECT_DEATH(session_reply::read("not json"), broken);
  EXPECT_DEATH(session_reply::read(R"({"actions":[]})"), broken);  // no "ok"
  EXPECT_DEATH(session_reply::read(reply(R"([{"action":"launchRockets"}])").c_str()), broken);
  // A known action that lacks one of its fields is as fatal as an unknown action.
  EXPECT_DEATH(session_reply::read(reply(R"([{"action":"sendBye","sessionId":"a"}])").c_str()), broken);
  // The number arrives as text here; it is not converted.
  EXPECT_DEATH(session_reply::read(reply(R"([{"action":"scheduleResume","afterSec":"7"}])").c_str()), broken);
  EXPECT_DEATH(session_reply::read(reply(R"([{"action":"dismissConsentPrompt","outcome":"maybe"}])").c_str()), broken);
  EXPECT_DEATH(session_reply::read(reply("[]", replaced(kState, R"("phase":"closed")", R"("phase":"gone")")).c_str()),
               broken);
  // Texts are matched with their case: "new" is a state, "New" is not.
  EXPECT_DEATH(session_reply::read(reply("[]", replaced(kState, R"("iceState":"new")", R"("iceState":"New")")).c_str()),
               broken);
  EXPECT_DEATH(session_reply::read(reply("[]", replaced(kState, R"("hasSession":false,)", "")).c_str()), broken);
}

}  // namespace
}  // namespace TolvaneCore
