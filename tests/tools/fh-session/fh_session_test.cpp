// fh-session processes against the loopback test service running in this test: what a controller
// reports for an unknown Device ID, how a controller stopped during a session leaves the service,
// and the tool as a new user meets it (help, refused lines, commands that did nothing, a service
// that cannot be reached, and its temporary identity folder at every way out).
#include <gtest/gtest.h>

#include <signal.h>

#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "FarHandCore/Protocol/Envelope.h"
#include "FarHandCore/Signaling/ConnectFailure.h"
#include "FarHandCore/Signaling/ConnectFailureSentences.h"
#include "QtTestLoop.h"
#include "SessionProcess.h"
#include "TestService.h"

namespace {

using namespace std::chrono_literals;
using farhand::testing::runUntil;
using farhand::testing::SessionProcess;
using farhand::testservice::TestService;
using nlohmann::json;

// Shares SessionProcess's constant, so the direct runUntil wait in this file needs no second
// number of its own.
constexpr auto patience = SessionProcess::defaultPatience;

// googletest builds a new fixture object for each test, so the connections, frames and close codes
// one test leaves in the service are not seen by the next.
class FhSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    farhand::testing::testApplication();
    // A fatal failure in SetUp makes googletest skip the test body, so no process is started
    // against a port nobody listens on.
    ASSERT_TRUE(service.listen());
  }
  // The service answers from this process's event loop, so a test must wait in ways that keep the
  // loop running. As a fixture member it outlives the SessionProcess locals of the test body.
  TestService service;
};

TEST_F(FhSessionTest, AnUnknownDeviceIDIsReportedWithTheServicesCodeAndSentence) {
  SessionProcess controller("controller", service.port());
  ASSERT_TRUE(controller.await("event", "authenticated"));
  controller.send("connect 999-999-999 R5TD-9HC2-N6JB");
  const auto failed = controller.await("event", "connectFailed");
  ASSERT_TRUE(failed);
  // The wording is taken from the library's own failure value, while the code is spelled out
  // below, so a changed wire code fails here even if the sentences still agree.
  const auto expected = farhand::ConnectFailure::unknownDevice();
  EXPECT_EQ(failed->at("code"), "unknown_device");
  EXPECT_EQ(failed->at("message"), expected.errorDescription());
  EXPECT_EQ(failed->at("sentence"), farhand::ConnectFailureSentences::sentence(expected));
  // A slow machine may print "connecting" before the phase closes; the closed one is the answer.
  const auto phase = controller.awaitLine([](const json &line) {
    // value() gives "" for lines without the key, where at() would throw. Matching only the
    // "closed" prefix lets a wrong reason fail in the comparison below, with its text shown.
    return line.value("event", "") == "phase" && line.value("phase", "").starts_with("closed");
  });
  ASSERT_TRUE(phase);
  EXPECT_EQ(phase->at("phase"), "closed(unknown_device)");
  // The access code never reaches standard output.
  for (const auto &line : controller.lines)
    EXPECT_EQ(line.dump().find("R5TD"), std::string::npos);
}

TEST_F(FhSessionTest, AControllerStoppedDuringItsSessionClosesWith1001AndSendsNoBye) {
  SessionProcess host("host", service.port());
  SessionProcess controller("controller", service.port());
  ASSERT_TRUE(host.await("event", "authenticated"));
  ASSERT_TRUE(controller.await("event", "authenticated"));
  const auto hostID = host.ask("print-device-id");
  const auto code = host.ask("print-access-code");
  const auto controllerID = controller.ask("print-device-id");
  ASSERT_TRUE(hostID && code && controllerID);
  // Looked up while the controller is still signed in; the number then finds its close code and
  // frames after the connection has ended.
  const auto connection = service.connectionOf(controllerID->at("deviceID").get<std::string>());
  ASSERT_TRUE(connection);

  controller.send("connect " + hostID->at("deviceID").get<std::string>() + " " +
                  code->at("accessCode").get<std::string>());
  // Both sides must report the grant before the stop, or the test could stop a controller that has
  // no session yet.
  ASSERT_TRUE(controller.await("event", "sessionGranted"));
  ASSERT_TRUE(host.await("event", "sessionGranted"));
  ASSERT_TRUE(controller.ask("stop"));

  // The reply to "stop" comes through the process's output and the close through the socket, so
  // neither order is certain. Waiting for the close also means that the frames read below are all
  // the connection sent.
  ASSERT_TRUE(runUntil([&] { return service.closeCodes().contains(*connection); }, patience));
  EXPECT_EQ(service.closeCodes().at(*connection), 1001);
  for (const auto &frame : service.receivedFrames(*connection)) {
    const auto envelope = farhand::Envelope::decode(frame.text);
    // A frame that cannot be decoded ends the test, so it cannot pass as "not a bye".
    ASSERT_TRUE(envelope.ok());
    EXPECT_NE(envelope->type, "bye");
  }
  const auto stopped = controller.await("property", "signalingState");
  ASSERT_TRUE(stopped);
}

TEST_F(FhSessionTest, HelpListsTheCommandsAndBadLinesAreRefusedWithoutEndingTheProcess) {
  SessionProcess controller("controller", service.port());
  const auto help = controller.ask("help");
  ASSERT_TRUE(help);
  ASSERT_EQ(help->at("reply"), "help");
  const auto commands = help->at("commands").get<std::vector<std::string>>();
  for (const auto *command : {"connect ID CODE [remember]", "click X Y [COUNT]", "send-ping", "help", "quit"})
    EXPECT_NE(std::ranges::find(commands, command), commands.end()) << command;

  const std::string longName(400, 'x');
  // 0xff and 0xfe occur nowhere in UTF-8, 0xc3 lacks its second byte when "e" follows, and 0xe2
  // 0x82 is a three-byte character cut short. The second literal is split because "e" and "c" are
  // hex digits and would otherwise join the escape.
  const struct {
    std::string line;
    std::string message;
  } cases[] = {
      {"\xff\xfe", "the line is not valid UTF-8: nothing done"},
      {"conn\xc3" "ect 1 2", "the line is not valid UTF-8: nothing done"},
      {"gesture mission_\xe2\x82", "the line is not valid UTF-8: nothing done"},
      {longName, "unknown command or wrong arguments: " + std::string(32, 'x') + "\u2026"},
      // A cut never splits a character: 31 bytes and then a two-byte one.
      {std::string(31, 'y') + "\xc3\xa9" + "zzzz", "unknown command or wrong arguments: " + std::string(31, 'y') + "\u2026"},
      {"bogus", "unknown command or wrong arguments: bogus"},
      // Commands that would do nothing without a session say so.
      {"click 0.5 0.5", "no session is open: click sent nothing"},
      {"move 0.1 0.2", "no session is open: move sent nothing"},
      {"send-ping", "no session is open: no ping sent"},
      {"connect ABCD EFGH", "unknown command or wrong arguments: connect ABCD EFGH"},
  };
  // One process takes every case in turn, so each answer also shows that the refusals before it
  // left the process reading.
  for (const auto &item : cases) {
    SCOPED_TRACE(item.line);
    const auto reply = controller.ask(item.line);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->at("reply"), "error");
    EXPECT_EQ(reply->at("message"), item.message);
  }
  EXPECT_TRUE(controller.running());
  EXPECT_EQ(controller.quit(), 0);
}

TEST_F(FhSessionTest, AServiceThatCannotBeReachedIsNamedWithTheReason) {
  // A loopback port that was just free and now refuses connections.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  // Read before close(), because serverPort() returns 0 once the server no longer listens.
  const auto port = probe.serverPort();
  probe.close();
  SessionProcess controller("controller", port);
  const auto unreachable = controller.await("event", "serviceUnreachable");
  ASSERT_TRUE(unreachable);
  EXPECT_NE(unreachable->at("address").get<std::string>().find("127.0.0.1:" + std::to_string(port)), std::string::npos)
      << unreachable->dump();
  EXPECT_EQ(unreachable->at("reason"), "connection refused");
  // Lines without "value" yield a null, which differs from the string and so passes.
  for (const auto &line : controller.lines)
    EXPECT_NE(line.value("value", json()), json("authenticating")) << "it never pretends to sign in";
}

// Without --folder the identity (private key, access code) lives in a temporary folder, removed
// whichever way the process ends.
TEST_F(FhSessionTest, TheTemporaryIdentityFolderIsRemovedAfterQuitAndOnEveryTerminationSignal) {
  // A private TMPDIR keeps folders of other runs out of the counts below.
  QTemporaryDir temporary;
  ASSERT_TRUE(temporary.isValid());
  const SessionProcess::Environment environment{{"TMPDIR", temporary.path()}};
  const auto folders = [&] { return QDir(temporary.path()).entryList({"fh-session-*"}, QDir::Dirs | QDir::Hidden); };
  // 0 is not sent as a signal: it marks the round that ends with a typed quit.
  for (const int signal : {0, SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    SessionProcess host("host", service.port(), {}, environment);
    ASSERT_TRUE(host.await("reply", "ready"));
    // Exactly one folder also shows that the round before left nothing behind.
    ASSERT_EQ(folders().size(), 1);
    std::optional<int> status;
    if (signal == 0) {
      status = host.quit();
    } else {
      ASSERT_EQ(::kill(static_cast<pid_t>(host.processId()), signal), 0);
      status = host.awaitExit();
    }
    // For example SIGHUP (1) gives 129, SIGINT (2) 130 and SIGTERM (15) 143. An empty status
    // equals no number, so it fails too.
    EXPECT_EQ(status, signal == 0 ? 0 : 128 + signal);
    EXPECT_TRUE(folders().isEmpty()) << folders().join(' ').toStdString();
  }
}

TEST_F(FhSessionTest, HelpAnswersWithTheUsage) {
  QProcess process;
  process.start(SessionProcess::defaultProgram(), {"--help"});
  // Blocking the event loop is fine here, since this run is given no service address and needs no
  // answer from this process.
  ASSERT_TRUE(process.waitForFinished(20'000));
  EXPECT_EQ(process.exitCode(), 0);
  // rfind with position 0 tests only the start, so the rest of the usage may change freely.
  EXPECT_EQ(process.readAllStandardOutput().toStdString().rfind("usage: fh-session --role host|controller", 0), 0u);
}

}  // namespace
