/*
 * Plays one remote session between two state machines and prints it as a transcript. run() calls
 * an input on a machine and hands the returned actions to feed(), which prints them and then
 * passes them to perform(). perform() plays the service and the network and may feed further
 * inputs to either side, so one input can set off a nested chain. Time moves only through
 * advance(), and both machines are given the same now_.
 */
#include "SessionDemo.h"

#include <string>
#include <variant>
#include <vector>

#include "TolvaneCore/SessionAction.h"
#include "TolvaneCore/SessionStateMachine.h"

namespace FarHand {
namespace {

using namespace TolvaneCore;

const std::string kHostDeviceID = "123456789";
const std::string kControllerDeviceID = "987654321";
const std::string kSessionID = "00112233445566778899aabbccddeeff";
const std::string kAccessCode = "7Q4K-M2XP-9RTB";  // a made-up code; never printed

// What the stand-in service hands out.
struct Grant final : SessionGrantLike {
  // sessionToken() returns a view into this string, so such a view holds only until token is
  // assigned again or the object goes away.
  std::string token;
  std::string_view sessionId() const override { return kSessionID; }
  std::string_view sessionToken() const override { return token; }
  std::string_view hostDeviceId() const override { return kHostDeviceID; }
  std::string_view controllerDeviceId() const override { return kControllerDeviceID; }
};

struct TokenAnswer final : SessionTokenLike {
  std::string token;
  std::string_view sessionId() const override { return kSessionID; }
  std::string_view sessionToken() const override { return token; }
};

class Demo {
 public:
  explicit Demo(std::FILE *out) : out_(out) {}

  int run() {
    std::fprintf(out_, "tamberlowen: a controller and a host driven against each other (simulated clock)\n\n");
    host_.setConsentRequired(true);
    feed(controller_, "signalingAuthenticated(activeSessionID: none)",
         controller_.signalingAuthenticated(std::nullopt));
    feed(host_, "signalingAuthenticated(activeSessionID: none)", host_.signalingAuthenticated(std::nullopt));
    // A SendConnectReq among these actions makes perform() feed sessionGranted to both sides
    // before the clock moves, so the grant falls at t+0.
    feed(controller_, "connectRequested(deviceID: " + kHostDeviceID + ", accessCode: <redacted>, remember: true)",
         controller_.connectRequested(kHostDeviceID, kAccessCode, true));

    advance(0.4);  // the access-code exchange completes on both sides
    feed(controller_, "pakeSucceeded", controller_.pakeSucceeded(now_));
    feed(host_, "pakeSucceeded", host_.pakeSucceeded(now_));

    advance(2.0);  // the host's user allows
    // promptID_ comes from the latest PromptForConsent that perform() saw; it is an empty string
    // if there was none.
    feed(host_, "consentAnswered(allow: true)", host_.consentAnswered(true, promptID_, now_));

    advance(0.5);
    for (ICELinkState state : {ICELinkState::Checking, ICELinkState::Connected}) {
      const std::string input = "iceStateChanged(to: " + std::string(rawValue(state)) + ")";
      feed(controller_, input, controller_.iceStateChanged(state, now_));
      feed(host_, input, host_.iceStateChanged(state, now_));
    }

    // 0.4 + 2.0 + 0.5 + 297.1 = 300 seconds since the grant, the CoreSeconds(300) both machines
    // are built with. A change to an earlier step has to be made good here.
    advance(297.1);  // the renew interval since the grant has passed
    feed(controller_, "tick", controller_.tick(now_));
    feed(host_, "tick", host_.tick(now_));

    advance(10.0);
    feed(controller_, "userEnded(reason: user_ended)", controller_.userEnded("user_ended"));

    std::fprintf(out_, "\ncontroller: %s\nhost: %s\n", controller_.phase().summary().c_str(),
                 host_.phase().summary().c_str());
    // The host gets no userEnded here; its close comes from the controller's SendBye, carried over
    // by perform(), so the result covers that path too.
    const bool ended = controller_.phase() == SessionPhase::closed("user_ended") &&
                       host_.phase() == SessionPhase::closed("user_ended");
    return ended ? 0 : 1;
  }

 private:
  // Sides are told apart by address, so callers pass controller_ or host_ themselves; a copy would
  // count as the host.
  const char *name(const SessionStateMachine &side) const { return &side == &controller_ ? "controller" : "host"; }
  SessionStateMachine &other(const SessionStateMachine &side) { return &side == &controller_ ? host_ : controller_; }

  void advance(double seconds) { now_ += CoreSeconds(seconds); }

  // Prints one input of `side` with its actions, then performs them in order.
  void feed(SessionStateMachine &side, const std::string &input, const std::vector<SessionAction> &actions) {
    // The machine has already taken the input by now, since the actions are its return value. The
    // rejection is read before perform(), whose nested inputs may reach the same machine.
    std::fprintf(out_, "[t+%7.3fs] %-10s %s\n", (now_ - start_).count(), name(side), input.c_str());
    if (side.lastRejection()) std::fprintf(out_, "%25s refused: %s\n", "", side.lastRejection()->c_str());
    for (const auto &action : actions)
      std::fprintf(out_, "%25s -> %s\n", "", redactedDescription(action).c_str());
    // This is a second loop because perform() can call feed() again: the full list of actions is
    // printed before the output of any nested input.
    for (const auto &action : actions)
      perform(side, action);
  }

  void perform(SessionStateMachine &side, const SessionAction &action) {
    using namespace session_action;
    if (std::holds_alternative<SendConnectReq>(action)) {
      // The service checks the code with the host and grants the session to both sides.
      Grant grant;
      // Each side gets a token of its own: the first grant gives token-1 to the controller and
      // token-2 to the host, and renewals count on from there.
      grant.token = "token-" + std::to_string(++tokens_);
      feed(controller_, "sessionGranted(sessionID: " + kSessionID + ", sessionToken: <redacted>)",
           controller_.sessionGranted(grant, now_));
      grant.token = "token-" + std::to_string(++tokens_);
      feed(host_, "sessionGranted(sessionID: " + kSessionID + ", sessionToken: <redacted>)",
           host_.sessionGranted(grant, now_));
    } else if (const auto *prompt = std::get_if<PromptForConsent>(&action)) {
      promptID_ = prompt->promptID;
    } else if (std::holds_alternative<SendRenew>(action)) {
      TokenAnswer answer;
      answer.token = "token-" + std::to_string(++tokens_);
      side.renewSucceeded(answer, now_);
      std::fprintf(out_, "[t+%7.3fs] %-10s renewSucceeded(sessionToken: <redacted>)\n", (now_ - start_).count(),
                   name(side));
    } else if (const auto *bye = std::get_if<SendBye>(&action)) {
      // The bye arrives at the same simulated moment and closes the peer with the sender's reason.
      SessionStateMachine &peer = other(side);
      feed(peer, "closeLocally(reason: " + bye->reason + ")", peer.closeLocally(bye->reason));
    }
  }

  std::FILE *out_;
  SessionStateMachine controller_{SessionRole::Controller, CoreSeconds(3), CoreSeconds(45), CoreSeconds(300)};
  SessionStateMachine host_{SessionRole::Host, CoreSeconds(3), CoreSeconds(45), CoreSeconds(300)};
  // Must stay declared before now_: members are initialised in declaration order, and now_ starts
  // as a copy of it.
  const CoreDate start_ = coreDate(1'767'225'600'000);  // 2026-01-01T00:00:00Z
  CoreDate now_ = start_;
  std::string promptID_;
  int tokens_ = 0;
};

}  // namespace

int runSessionDemo(std::FILE *out) { return Demo(out).run(); }

}  // namespace FarHand
