// A controller's and a host's machine driven against each other through the C exports, with a
// stand-in for the service and the peer connection and a clock the test moves.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tolvane_core.h"

namespace {

using Json = nlohmann::json;
using Names = std::vector<std::string>;

const std::string kSessionId = "00112233445566778899aabbccddeeff";
const std::string kHostId = "123456789";
const std::string kControllerId = "987654321";
const std::string kAccessCode = "7Q4K-M2XP-9RTB";

// Lets unique_ptr release the opaque C handle through its own export.
struct SessionFree {
  void operator()(TolvaneSession *s) const { tolvane_session_free(s); }
};

// One end of the session as the test sees it: the names of its performed actions in order, and the
// state from its latest reply.
struct Side {
  std::unique_ptr<TolvaneSession, SessionFree> handle;
  Names performed;
  Json state;
  bool peer_started = false;
  std::string prompt_id;
};

// Routes each side's actions the way the service and the peer connection would answer them.
class Pair {
 public:
  // Both machines get their time from here, so a test moves them forward by adding milliseconds
  // before the next call.
  std::int64_t now = 1'700'000'000'000;
  // The first argument picks the role, 1 for the controller and 0 for the host. The last one is
  // the renew interval in milliseconds, which the ticks in the first test rely on.
  Side controller{std::unique_ptr<TolvaneSession, SessionFree>(tolvane_session_new(1, 3'000, 45'000, 300'000)), {}, {}};
  Side host{std::unique_ptr<TolvaneSession, SessionFree>(tolvane_session_new(0, 3'000, 45'000, 300'000)), {}, {}};
  int tokens_issued = 0;

  // Takes one reply of `side`, records its state and performs its actions (and what they cause).
  void feed(Side &side, char *reply_text) {
    // Actions run first in, first out, and whatever they cause joins the end, so one call returns
    // when both sides have nothing left to do. The entry is copied out before the pop because
    // performing it may add to the queue.
    queue_reply(side, reply_text);
    while (!pending_.empty()) {
      auto [who, action] = pending_.front();
      pending_.pop_front();
      perform(*who, action);
    }
  }

  // Compares addresses, so the argument must be one of this object's two sides and not a copy.
  Side &other(Side &side) { return &side == &controller ? host : controller; }

 private:
  std::string next_token() { return "token-" + std::to_string(++tokens_issued); }

  // Records the name first, so actions with no branch here, such as teardownPeerConnection, still
  // show up in the expected lists.
  void perform(Side &side, const Json &action) {
    const std::string name = action["action"];
    side.performed.push_back(name);
    if (name == "sendConnectReq") {
      ASSERT_EQ(action["accessCode"], kAccessCode);
      grant_both();
    } else if (name == "startPeerConnection") {
      // The link comes up once both ends have started, whichever is second. With consent required,
      // that is the host after its user allows.
      side.peer_started = true;
      if (controller.peer_started && host.peer_started) bring_ice_up();
    } else if (name == "promptForConsent") {
      side.prompt_id = action["promptId"];
    } else if (name == "sendRenew" || name == "sendResume") {
      // Answers at once with a new token, so a renew or resume is already complete when feed
      // returns.
      const std::string id = action["sessionId"];
      const std::string token = next_token();
      auto *answer = name == "sendRenew" ? tolvane_session_renew_succeeded(side.handle.get(), id.data(), id.size(),
                                                                           token.data(), token.size(), now)
                                         : tolvane_session_resume_succeeded(side.handle.get(), id.data(), id.size(),
                                                                            token.data(), token.size(), now);
      queue_reply(side, answer);
    } else if (name == "sendBye") {
      // Delivers the bye by closing the other machine with the same reason, which is how the host
      // ends up with the controller's "user_ended".
      const std::string reason = action["reason"];
      Side &peer = other(side);
      queue_reply(peer, tolvane_session_close_locally(peer.handle.get(), reason.data(), reason.size()));
    }
  }

  // The service grants the session to both sides; the access-code exchange then completes.
  void grant_both() {
    // The controller takes token-1 and the host token-2, so the next token handed out is token-3.
    const std::string controller_token = next_token();
    const std::string host_token = next_token();
    for (auto [side, token] : {std::pair{&controller, controller_token}, std::pair{&host, host_token}}) {
      queue_reply(*side, tolvane_session_granted(side->handle.get(), kSessionId.data(), kSessionId.size(), token.data(),
                                                 token.size(), kHostId.data(), kHostId.size(), kControllerId.data(),
                                                 kControllerId.size(), now));
    }
    // Runs after both grants, since a machine without a session ignores the exchange result. It
    // also puts both teardown actions in the queue ahead of the start or prompt that follows.
    for (Side *side : {&controller, &host})
      queue_reply(*side, tolvane_session_pake_succeeded(side->handle.get(), now));
  }

  void bring_ice_up() {
    // Both sides report "checking" before either reports "connected".
    for (const char *state : {"checking", "connected"}) {
      for (Side *side : {&controller, &host}) {
        queue_reply(*side, tolvane_session_ice_state_changed(side->handle.get(), state, std::strlen(state), now));
      }
    }
  }

  // A reply caused by an action: its actions join the end of the queue.
  void queue_reply(Side &side, char *reply_text) {
    // Takes ownership of the reply and frees it right after parsing, before the check on "ok" can
    // leave the function. A failed assertion here returns from this helper only; the test itself
    // carries on.
    ASSERT_NE(reply_text, nullptr);
    const Json reply = Json::parse(reply_text);
    tolvane_string_free(reply_text);
    ASSERT_EQ(reply["ok"], true) << reply.value("error", "");
    side.state = reply["state"];
    for (const auto &action : reply["actions"])
      pending_.emplace_back(&side, action);
  }

  // Holds pointers to the two sides, which are members of the same object and so stay valid while
  // it lives.
  std::deque<std::pair<Side *, Json>> pending_;
};

TEST(SessionPair, ConnectConsentLiveRenewAndEnd) {
  Pair pair;
  pair.feed(pair.host, tolvane_session_set_consent_required(pair.host.handle.get(), 1));
  for (Side *side : {&pair.controller, &pair.host}) {
    pair.feed(*side, tolvane_session_signaling_authenticated(side->handle.get(), nullptr, 0));
  }
  // This one call runs the request, both grants and the exchange, then stops at the prompt,
  // because nothing here answers a prompt automatically.
  pair.feed(pair.controller,
            tolvane_session_connect_requested(pair.controller.handle.get(), kHostId.data(), kHostId.size(),
                                              kAccessCode.data(), kAccessCode.size(), 1));
  EXPECT_EQ(pair.controller.performed, (Names{"sendConnectReq", "teardownPeerConnection", "startPeerConnection"}));
  EXPECT_EQ(pair.host.performed, (Names{"teardownPeerConnection", "promptForConsent"}));
  EXPECT_EQ(pair.host.state["phase"], "awaitingConsent");
  EXPECT_EQ(pair.controller.state["phase"], "connecting");
  EXPECT_EQ(pair.controller.state["rememberedAccessCode"], kAccessCode);

  // The host's user allows two seconds later; both peers start and ICE comes up.
  pair.now += 2'000;
  const std::string id = pair.host.prompt_id;
  // 2,000 ms clears the minimum answer delay of 1,500 ms pinned by the consent tests. The
  // controller has already started its peer, so the host's start brings the link up within this
  // call and both sides go live.
  pair.feed(pair.host, tolvane_session_consent_answered(pair.host.handle.get(), 1, id.data(), id.size(), pair.now));
  EXPECT_EQ(pair.host.performed, (Names{"teardownPeerConnection", "promptForConsent", "dismissConsentPrompt",
                                        "startPeerConnection", "sendInputReset"}));
  EXPECT_EQ(pair.controller.performed.back(), "sendInputReset");
  EXPECT_EQ(pair.controller.state["phase"], "live");
  EXPECT_EQ(pair.host.state["phase"], "live");

  // Ticks: nothing until the renew interval has passed since the grant, then one renew each.
  pair.now += 100'000;
  for (Side *side : {&pair.controller, &pair.host})
    pair.feed(*side, tolvane_session_tick(side->handle.get(), pair.now));
  EXPECT_EQ(pair.controller.performed.back(), "sendInputReset");
  // The session is now 2,000 + 100,000 + 200,000 = 302,000 ms old, past the interval of 300,000;
  // at 102,000 the earlier ticks had nothing to do.
  pair.now += 200'000;
  for (Side *side : {&pair.controller, &pair.host})
    pair.feed(*side, tolvane_session_tick(side->handle.get(), pair.now));
  EXPECT_EQ(pair.controller.performed.back(), "sendRenew");
  EXPECT_EQ(pair.host.performed.back(), "sendRenew");
  // The controller ticks first, so it draws the first token after the two used for the grants.
  EXPECT_EQ(pair.controller.state["sessionToken"], "token-3");

  // The controller's user ends the session; the host closes on the bye.
  pair.feed(pair.controller, tolvane_session_user_ended(pair.controller.handle.get(), "user_ended", 10));
  EXPECT_EQ(pair.controller.state["phase"], "closed");
  EXPECT_EQ(pair.host.state["phase"], "closed");
  EXPECT_EQ(pair.host.state["closedReason"], "user_ended");
  EXPECT_EQ(pair.host.state["hasSession"], false);
  // The host closes with the same three actions as the controller, whose list has the bye in front
  // of them.
  const Names ending{"sendInputReset", "teardownPeerConnection", "clearStoredSession"};
  EXPECT_EQ(Names(pair.host.performed.end() - 3, pair.host.performed.end()), ending);
  EXPECT_EQ(Names(pair.controller.performed.end() - 4, pair.controller.performed.end()),
            (Names{"sendBye", "sendInputReset", "teardownPeerConnection", "clearStoredSession"}));
}

TEST(SessionPair, SignallingDropResumesWhileTheLinkStaysUp) {
  Pair pair;
  for (Side *side : {&pair.controller, &pair.host}) {
    pair.feed(*side, tolvane_session_signaling_authenticated(side->handle.get(), nullptr, 0));
  }
  // No consent is required here, so this call alone carries both sides from the request to a live
  // session.
  pair.feed(pair.controller,
            tolvane_session_connect_requested(pair.controller.handle.get(), kHostId.data(), kHostId.size(),
                                              kAccessCode.data(), kAccessCode.size(), 0));
  ASSERT_EQ(pair.controller.state["phase"], "live");

  // Only the controller loses signalling. The peer link is separate from it, so the phase stays
  // live.
  pair.feed(pair.controller, tolvane_session_signaling_lost(pair.controller.handle.get()));
  EXPECT_EQ(pair.controller.state["phase"], "live");
  pair.now += 1'000;
  pair.feed(pair.controller, tolvane_session_tick(pair.controller.handle.get(), pair.now));
  pair.feed(pair.controller, tolvane_session_signaling_authenticated(pair.controller.handle.get(), kSessionId.data(),
                                                                     kSessionId.size()));
  EXPECT_EQ(Names(pair.controller.performed.end() - 3, pair.controller.performed.end()),
            (Names{"sendResume", "reissueWatches", "sendInputReset"}));
  EXPECT_EQ(pair.controller.state["phase"], "live");
  EXPECT_EQ(pair.controller.state["resumeInFlight"], false);
}

}  // namespace
