// fh-session processes against the loopback test service running in this test: what a controller
// reports for an unknown Device ID, and how a controller stopped during a session leaves the
// service.
#include <gtest/gtest.h>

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

constexpr auto patience = SessionProcess::defaultPatience;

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
