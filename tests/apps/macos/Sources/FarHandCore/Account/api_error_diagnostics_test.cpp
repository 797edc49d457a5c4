// The technical wording of the client's own failure texts, chosen when diagnostics are on.
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "FarHandCore/Account/APIClient.h"
#include "FarHandCore/Account/APIError.h"
#include "QtTestLoop.h"
#include "ScriptedHTTPServer.h"
#include "TaskOutcome.h"

namespace {

using namespace farhand;
using farhand::testing::ScriptedHTTPServer;

// Gives back the text of a failure, which must be of the transport kind. A call that succeeds
// yields a placeholder, so the caller's comparison fails and shows it.
template <typename T>
std::string messageOf(QCoro::Task<T> task) {
  const auto outcome = farhand::testing::outcomeOf<APIError>(std::move(task));
  if (!outcome.error) return "(no failure)";
  EXPECT_EQ(outcome.error->code.kind(), APIErrorCode::Kind::transport);
  return outcome.error->message;
}

// Needs diagnostics switched on; with them off the same failures carry the plain sentences that
// APIClientTest expects.
TEST(APIErrorDiagnosticsTest, NamesStatusPathAndHost) {
  farhand::testing::testApplication();
  EXPECT_EQ(APIError::decode(502, {}, std::nullopt).message,
            "The server returned HTTP 502 with a body this app does not understand.");
  EXPECT_EQ(APIError::notHTTPResponse().message, "The server's answer was not an HTTP response.");
  EXPECT_EQ(APIError::invalidPath("v1", "https://api.example").message,
            "'v1' is not a valid path on https://api.example.");

  ScriptedHTTPServer server;
  // Valid JSON, but an array where a release or null belongs, so the shape is at fault and not the
  // syntax.
  server.script({ScriptedHTTPServer::Response{200, "[]"}});
  const APIClient client(QUrl(QString::fromStdString(server.origin())), APIClient::defaultSession(), "macos/1");
  EXPECT_EQ(messageOf(client.latestRelease(ReleaseTrack{"macos", "arm64", "stable"})),
            "The server's answer to /v1/app/releases/latest?platform=macos&arch=arm64&channel=stable was not in the "
            "expected shape.");

  server.close();
  const auto unreachable = messageOf(client.device("1", "t"));
  // rfind with position 0 tests for a prefix only, since the reason after the colon comes from the
  // network layer and can vary.
  EXPECT_EQ(unreachable.rfind("Could not reach 127.0.0.1: ", 0), 0u) << unreachable;

  // A base that is not a web address is turned down with the path and base named in the text.
  const APIClient fileClient(QUrl("file:///etc"), APIClient::defaultSession(), "macos/1");
  EXPECT_EQ(messageOf(fileClient.device("1", "t")), "'/v1/devices/1' is not a valid path on file:///etc.");
}

}  // namespace
