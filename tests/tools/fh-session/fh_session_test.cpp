// fh-session processes against the loopback test service running in this test: what a controller
// reports for an unknown Device ID, and how a controller stopped during a session leaves the
// service.
#include <gtest/gtest.h>

#include <QProcess>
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
#include "TestService.h"

namespace {

using namespace std::chrono_literals;
using farhand::testing::runUntil;
using farhand::testservice::TestService;
using nlohmann::json;

constexpr auto patience = 20s;

// One fh-session process; its standard output read as JSON lines.
class SessionProcess {
 public:
  SessionProcess(const std::string &role, std::uint16_t port) {
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
      while (process_.canReadLine()) {
        const auto line = process_.readLine().trimmed().toStdString();
        if (auto parsed = json::parse(line, nullptr, false); !parsed.is_discarded()) lines.push_back(parsed);
      }
    });
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(FH_SESSION_PATH),
                   {"--role", QString::fromStdString(role), "--api", QStringLiteral("http://127.0.0.1:%1").arg(port)});
  }
  ~SessionProcess() {
    if (process_.state() == QProcess::NotRunning) return;
    send("quit");
    if (!process_.waitForFinished(5000)) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }

  void send(const std::string &command) { process_.write(QByteArray::fromStdString(command + "\n")); }

  // The first line with `key` equal to `value` (after `from`), waiting for it.
  std::optional<json> await(const std::string &key, const std::string &value, std::size_t from = 0) {
    std::optional<json> found;
    runUntil(
        [&] {
          for (std::size_t i = from; i < lines.size(); ++i)
            if (lines[i].value(key, "") == value) {
              found = lines[i];
              return true;
            }
          return false;
        },
        patience);
    return found;
  }
  // Asks for a reply and answers it.
  std::optional<json> ask(const std::string &command) {
    const auto from = lines.size();
    send(command);
    return await("reply", command, from);
  }

  std::vector<json> lines;

 private:
  QProcess process_;
};

class FhSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    farhand::testing::testApplication();
    ASSERT_TRUE(service.listen());
  }
  TestService service;
};

TEST_F(FhSessionTest, AnUnknownDeviceIDIsReportedWithTheServicesCodeAndSentence) {
  SessionProcess controller("controller", service.port());
  ASSERT_TRUE(controller.await("event", "authenticated"));
  controller.send("connect 999-999-999 R5TD-9HC2-N6JB");
  const auto failed = controller.await("event", "connectFailed");
  ASSERT_TRUE(failed);
  const auto expected = farhand::ConnectFailure::unknownDevice();
  EXPECT_EQ(failed->at("code"), "unknown_device");
  EXPECT_EQ(failed->at("message"), expected.errorDescription());
  EXPECT_EQ(failed->at("sentence"), farhand::ConnectFailureSentences::sentence(expected));
  const auto phase = controller.await("event", "phase");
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
  const auto connection = service.connectionOf(controllerID->at("deviceID").get<std::string>());
  ASSERT_TRUE(connection);

  controller.send("connect " + hostID->at("deviceID").get<std::string>() + " " +
                  code->at("accessCode").get<std::string>());
  ASSERT_TRUE(controller.await("event", "sessionGranted"));
  ASSERT_TRUE(host.await("event", "sessionGranted"));
  ASSERT_TRUE(controller.ask("stop"));

  ASSERT_TRUE(runUntil([&] { return service.closeCodes().contains(*connection); }, patience));
  EXPECT_EQ(service.closeCodes().at(*connection), 1001);
  for (const auto &frame : service.receivedFrames(*connection)) {
    const auto envelope = farhand::Envelope::decode(frame.text);
    ASSERT_TRUE(envelope.ok());
    EXPECT_NE(envelope->type, "bye");
  }
  const auto stopped = controller.await("property", "signalingState");
  ASSERT_TRUE(stopped);
}

}  // namespace
