// The session exports through the C boundary: exact replies, argument refusals, null handles.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tolvane_core.h"

namespace {

using Json = nlohmann::json;

// 32 lowercase hex characters, the form a grant insists on; the two device ids below have the
// required 9 digits.
const std::string kSessionId = "0123456789abcdef0123456789abcdef";
const std::string kHostId = "123456789";
const std::string kControllerId = "987654321";
constexpr std::int64_t kNow = 1'700'000'000'000;

std::string take(char *reply) {
  std::string text = reply ? reply : "<null>";
  tolvane_string_free(reply);
  return text;
}

Json take_json(char *reply) { return Json::parse(take(reply)); }

// Frees the handle on every way out of a test, including the early return of a failed ASSERT.
struct SessionFree {
  void operator()(TolvaneSession *s) const { tolvane_session_free(s); }
};
using Session = std::unique_ptr<TolvaneSession, SessionFree>;

// The first argument picks the role, 1 for the controller and 0 for the host; the other numbers
// are the same for all tests here.
Session make(bool controller) { return Session(tolvane_session_new(controller ? 1 : 0, 3'000, 45'000, 300'000)); }

// Hands back the reply without checking ok, so a test can also pass a bad session id and read the
// refusal.
Json grant(TolvaneSession *s, const std::string &session_id = kSessionId) {
  return take_json(tolvane_session_granted(s, session_id.data(), session_id.size(), "tok", 3, kHostId.data(),
                                           kHostId.size(), kControllerId.data(), kControllerId.size(), kNow));
}

TEST(SessionExports, FreshControllerStateIsExact) {
  auto s = make(true);
  // The whole text is compared, so an unset value must be written as null and not left out, and
  // the keys must stay sorted.
  EXPECT_EQ(take(tolvane_session_state(s.get())),
            R"({"actions":[],"ok":true,"state":{"closedReason":null,"consentExpiresAtMs":null,)"
            R"("consentPromptId":null,"consentRequired":false,"hasSession":false,"iceState":"new",)"
            R"("isOfferer":true,"peerDeviceId":null,"peerStarted":false,"phase":"idle","relayOnly":false,)"
            R"("rememberedAccessCode":null,"resumeInFlight":false,"role":"controller",)"
            R"("serverAdvertisedSessionId":null,"sessionId":null,"sessionToken":null,"signalingUp":false}})");
  auto host = make(false);
  auto state = take_json(tolvane_session_state(host.get()))["state"];
  EXPECT_EQ(state["role"], "host");
  EXPECT_EQ(state["isOfferer"], false);
}

TEST(SessionExports, ActionObjectsCarryExactlyTheirFields) {
  auto s = make(false);
  // Consent is made a requirement before the grant, so the PAKE success below leads to a prompt
  // and the phase awaitingConsent.
  take(tolvane_session_set_consent_required(s.get(), 1));
  grant(s.get());
  auto reply = take_json(tolvane_session_pake_succeeded(s.get(), kNow));
  // ASSERT, not EXPECT: the next line indexes the first action, which must exist.
  ASSERT_EQ(reply["actions"].size(), 1u);
  const auto &prompt = reply["actions"][0];
  EXPECT_EQ(prompt["action"], "promptForConsent");
  EXPECT_EQ(prompt["expiresAtMs"], kNow + 30'000);
  EXPECT_EQ(prompt["replacesPrevious"], false);
  // The three fields above and promptId; a fifth one would fail here.
  EXPECT_EQ(prompt.size(), 4u);
  EXPECT_EQ(reply["state"]["phase"], "awaitingConsent");
  EXPECT_EQ(reply["state"]["consentExpiresAtMs"], kNow + 30'000);
  EXPECT_EQ(reply["state"]["consentPromptId"], prompt["promptId"]);

  // Answer 0 declines, and a null prompt id is accepted because that argument is optional. The
  // five actions are compared as one text, so their order counts too: the bye still carries the
  // session id, and the stored session is cleared last.
  auto decline = take(tolvane_session_consent_answered(s.get(), 0, nullptr, 0, kNow + 10));
  EXPECT_NE(decline.find(R"({"actions":[{"action":"dismissConsentPrompt","outcome":"declined"},)"
                         R"({"action":"sendBye","reason":"declined","sessionId":")" +
                         kSessionId +
                         R"("},{"action":"sendInputReset"},{"action":"teardownPeerConnection"},)"
                         R"({"action":"clearStoredSession"}],"ok":true,)"),
            std::string::npos)
      << decline;
}

TEST(SessionExports, UnknownIceStateIsRefusedWithTheStateUnchanged) {
  auto s = make(true);
  // Connected with a capital is no known name; the states in the replies are written in lower
  // case.
  auto reply = take_json(tolvane_session_ice_state_changed(s.get(), "Connected", 9, kNow));
  EXPECT_EQ(reply["ok"], false);
  EXPECT_EQ(reply["error"], "unknown ice state Connected");
  // A refusal has no actions list, not even an empty one, but still carries the state.
  EXPECT_FALSE(reply.contains("actions"));
  EXPECT_EQ(reply["state"], take_json(tolvane_session_state(s.get()))["state"]);
}

TEST(SessionExports, InputErrorIsReportedOnceWithTheState) {
  auto s = make(true);
  // Dropping the first character leaves 31, one too few.
  auto refused = grant(s.get(), kSessionId.substr(1));
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["error"], "sessionId must be 32 lowercase hex characters");
  EXPECT_EQ(refused["state"]["hasSession"], false);
  // The error belongs to the refused call alone: the next state query is ok again.
  EXPECT_EQ(take_json(tolvane_session_state(s.get()))["ok"], true);

  // Eight digits, one short; the access code passed along must not be remembered from a refused
  // request.
  auto wrong = take_json(tolvane_session_connect_requested(s.get(), "12345678", 8, "code", 4, 1));
  EXPECT_EQ(wrong["error"], "a device id must be exactly 9 digits");
  EXPECT_EQ(wrong["state"]["rememberedAccessCode"], nullptr);
}

TEST(SessionExports, ArgumentsAreReadInOrderAndNamed) {
  struct Case {
    const char *name;
    std::function<char *(TolvaneSession *)> call;
    const char *error;
  };
  // In the grant case x is no valid session id and both device ids are null, yet the first null
  // text is named: the texts are read, left to right, before an id is checked for form. Null with
  // a length is told apart from plain null, and optional texts may be null only with length 0. In
  // the UTF-8 case 0xC3 opens a two-byte sequence that 0x28 cannot continue.
  const std::vector<Case> cases = {
      {"missing device id",
       [](TolvaneSession *s) { return tolvane_session_connect_requested(s, nullptr, 0, "c", 1, 0); },
       "argument device_id must not be null"},
      {"missing access code",
       [](TolvaneSession *s) { return tolvane_session_connect_requested(s, "123456789", 9, nullptr, 0, 0); },
       "argument access_code must not be null"},
      {"null with length", [](TolvaneSession *s) { return tolvane_session_connect_failed(s, nullptr, 5); },
       "argument code is null but has length 5"},
      {"NUL inside", [](TolvaneSession *s) { return tolvane_session_close_locally(s, "a\0b", 3); },
       "argument reason contains a NUL byte"},
      {"invalid UTF-8", [](TolvaneSession *s) { return tolvane_session_user_ended(s, "\xC3\x28", 2); },
       "argument reason is not valid UTF-8"},
      {"grant reads its texts in order",
       [](TolvaneSession *s) { return tolvane_session_granted(s, "x", 1, "t", 1, nullptr, 0, nullptr, 0, kNow); },
       "argument host_device_id must not be null"},
      {"resume pair", [](TolvaneSession *s) { return tolvane_session_resume_succeeded(s, "x", 1, nullptr, 0, kNow); },
       "argument session_token must not be null"},
      {"renew pair", [](TolvaneSession *s) { return tolvane_session_renew_succeeded(s, nullptr, 0, "t", 1, kNow); },
       "argument session_id must not be null"},
      {"ice servers", [](TolvaneSession *s) { return tolvane_session_ice_servers_arrived(s, nullptr, 0); },
       "argument session_id must not be null"},
      {"ice state", [](TolvaneSession *s) { return tolvane_session_ice_state_changed(s, nullptr, 0, kNow); },
       "argument ice_state must not be null"},
      {"optional prompt id still checked",
       [](TolvaneSession *s) { return tolvane_session_consent_answered(s, 1, nullptr, 3, kNow); },
       "argument prompt_id is null but has length 3"},
      {"optional active id still checked",
       [](TolvaneSession *s) { return tolvane_session_signaling_authenticated(s, "\xFF", 1); },
       "argument active_session_id is not valid UTF-8"},
      {"resume failed code", [](TolvaneSession *s) { return tolvane_session_resume_failed(s, nullptr, 0, 5); },
       "argument code must not be null"},
      {"renew failed code", [](TolvaneSession *s) { return tolvane_session_renew_failed(s, nullptr, 0); },
       "argument code must not be null"},
  };
  for (const auto &c : cases) {
    // A fresh session for each case, so no case sees what another left behind, and the state
    // before the call is what the refusal must return.
    auto s = make(true);
    auto before = take_json(tolvane_session_state(s.get()))["state"];
    auto reply = take_json(c.call(s.get()));
    EXPECT_EQ(reply["ok"], false) << c.name;
    EXPECT_EQ(reply["error"], c.error) << c.name;
    EXPECT_EQ(reply["state"], before) << c.name;
  }
}

TEST(SessionExports, EveryExportAnswersANullHandleWithTheFixedError) {
  // The texts are readable as arguments, so the null handle is the one thing to report. The reply
  // has no state, there being no session to read it from.
  const std::vector<std::function<char *()>> calls = {
      [] { return tolvane_session_state(nullptr); },
      [] { return tolvane_session_tick(nullptr, kNow); },
      [] { return tolvane_session_connect_requested(nullptr, "123456789", 9, "c", 1, 1); },
      [] { return tolvane_session_connect_failed(nullptr, "busy", 4); },
      [] { return tolvane_session_signaling_authenticated(nullptr, nullptr, 0); },
      [] { return tolvane_session_signaling_lost(nullptr); },
      [] { return tolvane_session_granted(nullptr, "a", 1, "b", 1, "c", 1, "d", 1, kNow); },
      [] { return tolvane_session_pake_succeeded(nullptr, kNow); },
      [] { return tolvane_session_consent_answered(nullptr, 1, nullptr, 0, kNow); },
      [] { return tolvane_session_ice_servers_arrived(nullptr, "a", 1); },
      [] { return tolvane_session_ice_state_changed(nullptr, "new", 3, kNow); },
      [] { return tolvane_session_resume_succeeded(nullptr, "a", 1, "b", 1, kNow); },
      [] { return tolvane_session_resume_failed(nullptr, "x", 1, 0); },
      [] { return tolvane_session_renew_succeeded(nullptr, "a", 1, "b", 1, kNow); },
      [] { return tolvane_session_renew_failed(nullptr, "x", 1); },
      [] { return tolvane_session_close_locally(nullptr, "x", 1); },
      [] { return tolvane_session_user_ended(nullptr, "x", 1); },
      [] { return tolvane_session_set_consent_required(nullptr, 1); },
      [] { return tolvane_session_set_relay_only(nullptr, 1); },
      [] { return tolvane_session_set_remembered_access_code(nullptr, "x", 1); },
  };
  for (const auto &call : calls)
    EXPECT_EQ(take(call()), R"({"error":"session handle is null","ok":false})");
  tolvane_session_free(nullptr);
}

TEST(SessionExports, SettersShowAtOnce) {
  auto s = make(true);
  // An empty code and no code differ: the empty text is remembered as it is, null clears it.
  auto set = take_json(tolvane_session_set_remembered_access_code(s.get(), "", 0));
  EXPECT_EQ(set["state"]["rememberedAccessCode"], "");
  auto cleared = take_json(tolvane_session_set_remembered_access_code(s.get(), nullptr, 0));
  EXPECT_EQ(cleared["state"]["rememberedAccessCode"], nullptr);
  EXPECT_EQ(take_json(tolvane_session_set_consent_required(s.get(), 1))["state"]["consentRequired"], true);

  // Set before the grant, relayOnly must outlive the session that closes below, while hasSession
  // and iceState change.
  EXPECT_EQ(take_json(tolvane_session_set_relay_only(s.get(), 1))["state"]["relayOnly"], true);
  grant(s.get());
  auto closed = take_json(tolvane_session_close_locally(s.get(), "user_ended", 10));
  EXPECT_EQ(closed["state"]["relayOnly"], true);
  EXPECT_EQ(closed["state"]["phase"], "closed");
  EXPECT_EQ(closed["state"]["closedReason"], "user_ended");
  EXPECT_EQ(closed["state"]["hasSession"], false);
  EXPECT_EQ(closed["state"]["iceState"], "closed");
}

TEST(SessionExports, ResumeFailedPassesTheSignedRetryDelay) {
  auto s = make(true);
  grant(s.get());
  // The delay is read as a signed number: -5 is raised to 1 second, where an unsigned 32-bit
  // reading would give a wait of over four billion. The largest signed value passes unchanged,
  // with no upper cap.
  auto reply = take_json(tolvane_session_resume_failed(s.get(), "rate_limited", 12, -5));
  EXPECT_EQ(reply["actions"], Json::parse(R"([{"action":"scheduleResume","afterSec":1}])"));
  reply = take_json(tolvane_session_resume_failed(s.get(), "rate_limited", 12, 2'147'483'647));
  EXPECT_EQ(reply["actions"][0]["afterSec"], 2'147'483'647);
}

TEST(SessionExports, RenewSucceededNeverAnswersActions) {
  auto s = make(true);
  grant(s.get());
  // Same session id with a new token: the token is replaced in place. The actions member is an
  // empty list, not a missing one, so a caller can loop over it without a check.
  auto reply = take_json(tolvane_session_renew_succeeded(s.get(), kSessionId.data(), kSessionId.size(), "t2", 2, kNow));
  EXPECT_EQ(reply["actions"], Json::array());
  EXPECT_EQ(reply["state"]["sessionToken"], "t2");
}

}  // namespace
