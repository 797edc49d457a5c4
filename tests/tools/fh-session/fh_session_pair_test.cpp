// A host and a controller, each an fh-session process, meeting on the loopback test service: the
// access-code exchange with the right code, a wrong one and a locked-out host, and the host user's
// consent prompt answered with allow or deny. Both run with diagnostics on, and the access code
// must never show up in their output except in the host's answer to print-access-code.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "FarHandCore/Identity/DeviceID.h"
#include "FarHandCore/Identity/IdentityFileStore.h"
#include "FarHandCore/Identity/SecretStore.h"
#include "FarHandCore/Signaling/ConnectFailure.h"
#include "FarHandCore/Signaling/ConnectFailureSentences.h"
#include "FarHandCore/Signaling/ConsentRequest.h"
#include "QtTestLoop.h"
#include "SessionProcess.h"
#include "TestService.h"
#include "TolvaneCore/GuessCounter.h"
#include "TolvaneCore/GuessLedger.h"

namespace {

using farhand::testing::runUntil;
using farhand::testing::SessionProcess;
using farhand::testservice::TestService;
using nlohmann::json;

constexpr auto patience = SessionProcess::defaultPatience;

std::size_t occurrences(const std::string &text, const std::string &part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

class FhSessionPair : public ::testing::Test {
 protected:
  void SetUp() override {
    farhand::testing::testApplication();
    ASSERT_TRUE(service.listen());
  }
  void TearDown() override {
    if (accessCode.empty()) return;
    // The code, as the user types it and without its dashes, is only ever in the reply that asked
    // for it: never in an event, a property, an error or a log line.
    std::string compact = accessCode;
    std::erase(compact, '-');
    for (auto *side : {host.get(), controller.get()}) {
      if (!side) continue;
      EXPECT_EQ(side->quit(), 0);
      std::size_t asked = 0;
      for (const auto &line : side->lines)
        if (line.contains("reply") && line["reply"] == "print-access-code") ++asked;
      EXPECT_EQ(occurrences(side->standardOutput, accessCode), asked);
      EXPECT_EQ(occurrences(side->standardOutput, compact), 0u);
      EXPECT_EQ(occurrences(side->standardError, accessCode), 0u);
      EXPECT_EQ(occurrences(side->standardError, compact), 0u);
    }
  }

  // Starts both sides and learns the host's Device ID and access code. The host runs unattended
  // unless the test asks it to prompt its user.
  void start(QStringList hostArguments = {}, bool attended = false) {
    if (!attended) hostArguments << "--unattended";
    host = std::make_unique<SessionProcess>("host", service.port(), hostArguments, diagnostics);
    controller = std::make_unique<SessionProcess>("controller", service.port(), QStringList{}, diagnostics);
    ASSERT_TRUE(host->await("event", "authenticated"));
    ASSERT_TRUE(controller->await("event", "authenticated"));
    const auto id = host->ask("print-device-id");
    const auto code = host->ask("print-access-code");
    ASSERT_TRUE(id && code);
    hostID = id->at("deviceID");
    accessCode = code->at("accessCode");
  }
  // The same code with its last symbol changed.
  std::string wrongCode() const {
    auto code = accessCode;
    code.back() = code.back() == '2' ? '3' : '2';
    return code;
  }
  // Waits until the side publishes `value` for the property `name`.
  static bool publishes(SessionProcess &side, const std::string &name, const json &value) {
    return side
        .awaitLine([&](const json &line) { return line.value("property", "") == name && line.at("value") == value; })
        .has_value();
  }
  // Waits until the side's published phase is `phase`.
  bool reachesPhase(const SessionProcess &side, const std::string &phase) {
    return runUntil([&] { return side.lastProperty("phase") == json(phase); }, patience);
  }
  static std::optional<TolvaneCore::GuessCounter> hostCounter(const QTemporaryDir &folder) {
    return SecretStore::forThisMac(IdentityFileStore(folder.path().toStdString()))
        .guessCounter(std::string(TolvaneCore::GuessLedger::hostKey));
  }

  const SessionProcess::Environment diagnostics{{"FH_DEBUG", "1"}};
  TestService service;
  std::unique_ptr<SessionProcess> host;
  std::unique_ptr<SessionProcess> controller;
  std::string hostID;
  std::string accessCode;
};

TEST_F(FhSessionPair, TheRightCodeCompletesTheExchangeInThreeSteps) {
  start();
  ASSERT_FALSE(HasFatalFailure());
  // The Device ID as the user reads it, in groups of three.
  const std::string spaced = DeviceID::formatted(hostID);
  ASSERT_EQ(spaced.size(), 11u) << spaced;
  const auto reply = controller->ask("connect " + spaced + " " + accessCode);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("reply"), "connect") << reply->dump();
  ASSERT_TRUE(controller->await("event", "pakeCompleted"));
  ASSERT_TRUE(host->await("event", "pakeCompleted"));
  EXPECT_TRUE(controller->events("pakeFailed").empty());
  EXPECT_TRUE(host->events("pakeFailed").empty());
  EXPECT_EQ(controller->events("pake").size() + host->events("pake").size(), 6u)
      << "each side reports the three steps, sent or received";
}

TEST_F(FhSessionPair, AWrongCodeIsReportedToTheControllerAndClosesTheHostsSessionWithTheGuessCharged) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  start({"--folder", folder.path()});
  ASSERT_FALSE(HasFatalFailure());
  controller->send("connect " + hostID + " " + wrongCode());

  const auto failed = controller->await("event", "connectFailed");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->at("code"), "auth_failed");
  EXPECT_TRUE(publishes(*controller, "lastError", "The access code was not accepted."));
  ASSERT_TRUE(host->await("event", "pakeFailed"));
  EXPECT_TRUE(reachesPhase(*host, "closed(auth_failed)")) << host->lastProperty("phase").value_or(json()).dump();
  EXPECT_TRUE(host->events("pakeCompleted").empty());

  const auto charged = hostCounter(folder);
  ASSERT_TRUE(charged);
  EXPECT_EQ(charged->failures, 1);
}

TEST_F(FhSessionPair, ALockedOutHostRefusesBeforeAnyStep) {
  // The host's folder is made beforehand with 20 host-wide failures in the last hour.
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const auto now = QDateTime::currentMSecsSinceEpoch();
  TolvaneCore::GuessCounter spent;
  spent.failureTimesMs.emplace();
  for (int i = 20; i >= 1; --i)
    spent.failureTimesMs->push_back(now - i * 1000);
  spent.failures = 20;
  spent.lastFailureMs = now - 1000;
  spent.lockedUntilMs = spent.failureTimesMs->front() + 3'600'000;
  SecretStore::forThisMac(IdentityFileStore(folder.path().toStdString()))
      .saveGuessCounter(spent, std::string(TolvaneCore::GuessLedger::hostKey));

  start({"--folder", folder.path()});
  ASSERT_FALSE(HasFatalFailure());
  controller->send("connect " + hostID + " " + accessCode);

  const auto refused = host->await("event", "pakeFailed");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->at("reason").get<std::string>().rfind("access-code attempts are locked out for another ", 0), 0u)
      << refused->dump();
  EXPECT_EQ(refused->at("authentication"), true);
  for (const auto &step : host->events("pake"))
    EXPECT_EQ(step.at("outgoing"), false) << "the host sent a step: " << step.dump();
  const auto failed = controller->await("event", "connectFailed");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->at("code"), "auth_failed");
  // The step the controller sent meanwhile reaches a session the service has already ended: the
  // service's "no_session" answer to it may replace the text a moment later.
  EXPECT_TRUE(publishes(*controller, "lastError", "The access code was not accepted."));
  EXPECT_NE(host->standardError.find("access-code attempts are locked out for another "), std::string::npos);
  // The refusal charges nothing more.
  EXPECT_EQ(hostCounter(folder), spent);
}

// Five wrong codes lock this controller out of the host for a minute and more: the host then ends
// every exchange with it as "auth_failed", the right code included. The controller's sentence for
// that ending holds in both cases: it never says that the code is wrong.
TEST_F(FhSessionPair, DuringALockOutTheRightCodeIsNotCalledWrong) {
  start();
  ASSERT_FALSE(HasFatalFailure());
  const std::string notAccepted =
      "The access code was not accepted. Check it on the other computer; after several wrong codes it refuses codes "
      "from this computer for a while.";
  // One attempt to its end on both sides; the controller's connectFailed.
  const auto attempt = [&](const std::string &code) -> std::optional<json> {
    const auto controllerFrom = controller->lines.size();
    const auto hostFrom = host->lines.size();
    const auto reply = controller->ask("connect " + hostID + " " + code);
    if (!reply || reply->at("reply") != "connect") {
      ADD_FAILURE() << (reply ? reply->dump() : "no reply");
      return std::nullopt;
    }
    const auto closed = [](const json &line) {
      return line.value("property", "") == "phase" && line.at("value") == "closed(auth_failed)";
    };
    const auto failed = controller->await("event", "connectFailed", controllerFrom);
    if (!controller->awaitLine(closed, controllerFrom) || !host->awaitLine(closed, hostFrom)) {
      ADD_FAILURE() << "the attempt did not end on both sides";
      return std::nullopt;
    }
    return failed;
  };
  for (int wrong = 1; wrong <= 5; ++wrong) {
    SCOPED_TRACE(wrong);
    const auto failed = attempt(wrongCode());
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->at("code"), "auth_failed");
    EXPECT_EQ(failed->at("sentence"), notAccepted);
  }
  EXPECT_TRUE(host->events("pakeCompleted").empty());

  const auto hostFrom = host->lines.size();
  const auto controllerFrom = controller->lines.size();
  const auto failed = attempt(accessCode);
  ASSERT_TRUE(failed);
  const auto refused = host->await("event", "pakeFailed", hostFrom);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->at("reason").get<std::string>().rfind("access-code attempts are locked out for another ", 0), 0u)
      << refused->dump();
  EXPECT_EQ(failed->at("code"), "auth_failed");
  EXPECT_EQ(failed->at("sentence"), notAccepted);
  const auto lastError = controller->awaitLine(
      [](const json &line) { return line.value("property", "") == "lastError" && line.at("value").is_string(); },
      controllerFrom);
  ASSERT_TRUE(lastError);
  EXPECT_EQ(lastError->at("value"), "The access code was not accepted.");
  for (const auto &said : {failed->at("sentence").get<std::string>(), lastError->at("value").get<std::string>()}) {
    std::string lower = said;
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    EXPECT_EQ(lower.find("wrong access code"), std::string::npos) << said;
    EXPECT_EQ(lower.find("code is wrong"), std::string::npos) << said;
  }
}

// A host that asks no one answers as soon as its peer connection is set up: from its description on
// the controller is connecting, never waiting to be accepted, also while the media path takes long
// to come up (here the service loses every ICE candidate, so the session stays connecting). An
// answer inside the 2 s after which a controller still without one says it waits (always, but on a
// machine slowed down a great deal) means the controller never says it at all.
TEST_F(FhSessionPair, AnUnattendedHostNeverKeepsTheControllerWaitingToBeAccepted) {
  start();
  ASSERT_FALSE(HasFatalFailure());
  service.dropNextRelayed("ice", 1'000'000);
  ASSERT_TRUE(controller->ask("connect " + hostID + " " + accessCode));
  ASSERT_TRUE(controller->await("event", "pakeCompleted"));
  QElapsedTimer sinceExchange;
  sinceExchange.start();
  ASSERT_TRUE(controller->await("event", "remoteDescription"));
  const auto answeredAfter = sinceExchange.elapsed();
  // Well past the 2 s after which a controller still connecting without an answer says it waits.
  ASSERT_TRUE(runUntil([&] { return sinceExchange.elapsed() > 3'000; }, patience));
  EXPECT_EQ(controller->lastProperty("phase"), json("connecting"));
  EXPECT_EQ(controller->lastProperty("awaitingPeerAcceptance").value_or(json(false)), json(false));
  bool answered = false;
  std::size_t saidWaiting = 0;
  for (const auto &line : controller->lines) {
    if (line.value("event", "") == "remoteDescription") answered = true;
    const bool waits = line.value("property", "") == "awaitingPeerAcceptance" && line.at("value") == true;
    EXPECT_FALSE(answered && waits) << "waiting to be accepted after the host's answer";
    saidWaiting += waits ? 1 : 0;
  }
  if (answeredAfter < 1'500) {
    EXPECT_EQ(saidWaiting, 0u) << "the host answered " << answeredAfter << " ms after the exchange";
    EXPECT_TRUE(controller->events("awaitingPeerAcceptance").empty());
  }
}

// The host's own access code is a clipboard secret: copied on the host, it never reaches the
// controller; other text does.
TEST_F(FhSessionPair, TheHostsAccessCodeNeverLeavesThroughTheClipboard) {
  start();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(controller->ask("connect " + hostID + " " + accessCode));
  ASSERT_TRUE(publishes(*host, "dataChannelsOpen", true));
  ASSERT_TRUE(publishes(*controller, "dataChannelsOpen", true));
  // The code as copied, then written in lower case with blanks inside other text.
  std::string written = "my code is " + accessCode + " ok";
  std::ranges::replace(written, '-', ' ');
  std::ranges::transform(written, written.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const std::string &text : {accessCode, written, std::string("hello")})
    ASSERT_TRUE(host->ask("clipboard-set " + text));
  const auto received = controller->awaitLine(
      [](const json &line) { return line.value("event", "") == "clipboard" && line.value("incoming", false); });
  ASSERT_TRUE(received);
  EXPECT_EQ(received->at("bytes"), 5) << "only the text without the code arrives";
  std::size_t incoming = 0;
  for (const auto &line : controller->events("clipboard"))
    incoming += line.value("incoming", false) ? 1 : 0;
  EXPECT_EQ(incoming, 1u);
}

// The host asks its user before each session; the answer decides.
class FhSessionConsent : public FhSessionPair, public ::testing::WithParamInterface<bool> {};

TEST_P(FhSessionConsent, TheHostUsersAnswerDecides) {
  const bool allow = GetParam();
  // A host without --unattended asks before each session.
  start({"--pin-loopback"}, true);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(controller->ask("connect " + hostID + " " + accessCode));

  std::optional<json> prompt;
  ASSERT_TRUE(runUntil(
      [&] {
        for (const auto &line : host->lines)
          if (line.contains("consentRequest")) prompt = line;
        return prompt.has_value();
      },
      patience));
  EXPECT_EQ(prompt->at("title"), "Allow another computer to control this computer?");
  EXPECT_EQ(prompt->at("message"), farhand::ConsentRequest::message);
  EXPECT_EQ(prompt->at("countdown"), "Declines in 30 seconds");
  // The prompt expires 30 s after the exchange succeeded; it is shown a moment later.
  const auto shownFor = prompt->at("expiresAt").get<std::int64_t>() - prompt->at("presentedAt").get<std::int64_t>();
  EXPECT_GT(shownFor, 25'000);
  EXPECT_LE(shownFor, 30'000);
  EXPECT_EQ(prompt->at("allowsAnswerAt").get<std::int64_t>() - prompt->at("presentedAt").get<std::int64_t>(), 1'500);
  EXPECT_EQ(prompt->value("fingerprintLine", "").rfind("Fingerprint ", 0), 0u) << prompt->dump();
  EXPECT_FALSE(prompt->contains("notice"));
  const auto controllerID = controller->ask("print-device-id");
  ASSERT_TRUE(controllerID);
  std::string digits = controllerID->at("deviceID");
  std::erase(digits, ' ');
  std::erase(digits, '-');
  ASSERT_EQ(digits.size(), 9u);
  EXPECT_EQ(prompt->value("deviceIDLine", ""),
            "Device ID " + digits.substr(0, 3) + " " + digits.substr(3, 3) + " " + digits.substr(6, 3));
  EXPECT_TRUE(reachesPhase(*host, "awaitingConsent"));

  // The controller tells its user it waits for the other side, 2 s after its exchange.
  ASSERT_TRUE(controller->await("event", "awaitingPeerAcceptance"));
  EXPECT_TRUE(runUntil([&] { return controller->lastProperty("awaitingPeerAcceptance") == json(true); }, patience));
  // An allow only counts from 1.5 s after the prompt appeared (long past by now).
  ASSERT_TRUE(runUntil(
      [&] { return QDateTime::currentMSecsSinceEpoch() > prompt->at("allowsAnswerAt").get<std::int64_t>() + 100; },
      patience));
  // An answer naming another prompt does nothing.
  const auto stray = host->ask("allow not-" + prompt->at("consentRequest").get<std::string>());
  ASSERT_TRUE(stray);
  EXPECT_EQ(stray->at("reply"), "error");
  EXPECT_TRUE(host->events("consentEnded").empty());
  const auto answeredAt = controller->lines.size();
  ASSERT_TRUE(host->ask(std::string(allow ? "allow " : "deny ") + prompt->at("consentRequest").get<std::string>()));

  const auto ended = host->await("event", "consentEnded");
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->at("outcome"), allow ? "allowed" : "declined");
  EXPECT_EQ(ended->at("automatic"), false);
  if (allow) {
    EXPECT_TRUE(reachesPhase(*host, "live")) << host->lastProperty("phase").value_or(json()).dump();
    EXPECT_TRUE(reachesPhase(*controller, "live")) << controller->lastProperty("phase").value_or(json()).dump();
    EXPECT_TRUE(runUntil([&] { return controller->lastProperty("awaitingPeerAcceptance") == json(false); }, patience));
    // Between the allow and the picture the controller is connecting: it stops saying it waits to
    // be accepted as soon as the host's description is in, before the session is live, and never
    // says it again.
    std::optional<std::size_t> stoppedWaiting;
    std::optional<std::size_t> wentLive;
    for (auto i = answeredAt; i < controller->lines.size(); ++i) {
      const auto &line = controller->lines[i];
      const auto property = line.value("property", "");
      if (property == "awaitingPeerAcceptance") {
        EXPECT_EQ(line.at("value"), false) << line.dump();
        if (!stoppedWaiting) stoppedWaiting = i;
      }
      if (property == "phase" && line.at("value") == "live" && !wentLive) wentLive = i;
    }
    ASSERT_TRUE(stoppedWaiting && wentLive);
    EXPECT_LT(*stoppedWaiting, *wentLive) << "still waiting to be accepted when the session went live";
    const auto answer = controller->await("event", "remoteDescription", answeredAt);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->at("type"), "answer");
    // A second connect while the session is live does nothing, and says so.
    const auto again = controller->ask("connect " + hostID + " " + accessCode);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->at("reply"), "error");
    EXPECT_EQ(again->at("message"), "a session is already under way (live): nothing done");
  } else {
    const auto declined = controller->await("event", "connectFailed");
    ASSERT_TRUE(declined);
    EXPECT_EQ(declined->at("code"), "declined");
    EXPECT_EQ(declined->at("sentence"), "The other computer declined the connection.");
    EXPECT_TRUE(reachesPhase(*host, "closed(declined)")) << host->lastProperty("phase").value_or(json()).dump();
  }
  EXPECT_TRUE(runUntil([&] { return host->lastProperty("consentRequest") == json(nullptr); }, patience));
}

INSTANTIATE_TEST_SUITE_P(AllowOrDeny, FhSessionConsent, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &answer) { return answer.param ? "Allow" : "Deny"; });

TEST_F(FhSessionPair, ConsentAnswersNeedAnOpenPromptAndWellFormedCommands) {
  start({}, true);
  ASSERT_FALSE(HasFatalFailure());
  // Answers without a prompt do nothing, and say so.
  for (const auto *answer : {"allow 0123", "deny 0123"}) {
    const auto reply = host->ask(answer);
    ASSERT_TRUE(reply) << answer;
    EXPECT_EQ(reply->at("reply"), "error");
    EXPECT_EQ(reply->at("message"), "no consent prompt is open: nothing answered");
  }
  EXPECT_TRUE(host->events("consentEnded").empty());
  for (const auto *bad : {"set-consent maybe", "set-consent", "allow", "deny a b"}) {
    const auto reply = host->ask(bad);
    ASSERT_TRUE(reply) << bad;
    EXPECT_EQ(reply->at("reply"), "error") << bad;
  }
  const auto controllerReply = controller->ask("set-consent on");
  ASSERT_TRUE(controllerReply);
  EXPECT_EQ(controllerReply->at("reply"), "error") << "a controller has no prompt";
  const auto off = host->ask("set-consent off");
  ASSERT_TRUE(off);
  EXPECT_EQ(off->at("consentRequired"), false);
}

}  // namespace
