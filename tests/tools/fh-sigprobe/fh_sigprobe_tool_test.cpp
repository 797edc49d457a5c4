// fh-sigprobe as a user runs it: a separate process against the loopback test service.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "QtTestLoop.h"
#include "TestService.h"

namespace {

using namespace std::chrono_literals;
using farhand::testing::runUntil;
using farhand::testservice::TestService;

struct ProbeRun {
  int status = -1;
  std::vector<std::string> lines;
  std::string errors;
};

// Runs the probe while the event loop (and with it an in-process service) keeps running.
ProbeRun probe(const QStringList &arguments) {
  farhand::testing::testApplication();
  QProcess process;
  process.start(QStringLiteral(FH_SIGPROBE_PATH), arguments);
  EXPECT_TRUE(process.waitForStarted(10'000));
  EXPECT_TRUE(runUntil([&] { return process.state() == QProcess::NotRunning; }, 60s));
  ProbeRun run;
  run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
    if (!line.isEmpty()) run.lines.push_back(line.toStdString());
  }
  run.errors = process.readAllStandardError().toStdString();
  return run;
}

std::size_t indexOf(const std::vector<std::string> &lines, const std::string &line) {
  return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

TEST(FhSigprobe, RegistersAuthenticatesHeartbeatsAndStops) {
  farhand::testing::testApplication();
  TestService service;
  service.setHeartbeatSec(1);
  ASSERT_TRUE(service.listen());

  const ProbeRun run = probe(
      {"--api", QStringLiteral("http://127.0.0.1:%1").arg(service.port()), "--role", "controller", "--seconds", "5"});
  EXPECT_EQ(run.status, 0) << run.errors;
  const std::vector<std::string> opening{"state connecting",  "state authenticating", "recv challenge",
                                         "sent register c-1", "recv register_ok",     "recv challenge",
                                         "sent hello c-2",    "recv hello_ok"};
  ASSERT_GT(run.lines.size(), opening.size() + 3);
  EXPECT_EQ(std::vector<std::string>(run.lines.begin(), run.lines.begin() + opening.size()), opening);

  const std::string &authenticated = run.lines[opening.size()];
  ASSERT_TRUE(authenticated.starts_with("state authenticated ")) << authenticated;
  const std::string deviceID = authenticated.substr(std::string("state authenticated ").size());
  EXPECT_TRUE(service.isRegistered(deviceID)) << deviceID;

  EXPECT_LT(indexOf(run.lines, "sent heartbeat c-3"), indexOf(run.lines, "recv heartbeat_ok"));
  EXPECT_LT(indexOf(run.lines, "recv heartbeat_ok"), run.lines.size());
  EXPECT_EQ(run.lines.back(), "state stopped probe finished");
  // Frames are named, never shown: no key, signature or certificate reaches the output.
  for (const std::string &line : run.lines)
    EXPECT_EQ(line.find('{'), std::string::npos) << line;
  EXPECT_TRUE(runUntil([&] { return !service.isOnline(deviceID); }, 10s));
}

TEST(FhSigprobe, ExitsWithOneWhenItNeverAuthenticates) {
  TestService service;
  ASSERT_TRUE(service.listen());
  const std::uint16_t port = service.port();
  service.stopListening();

  const ProbeRun run = probe({"--api", QStringLiteral("http://127.0.0.1:%1").arg(port), "--seconds", "1"});
  EXPECT_EQ(run.status, 1);
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(run.lines.front(), "state connecting");
  EXPECT_EQ(run.lines.back(), "state stopped probe finished");
  EXPECT_EQ(indexOf(run.lines, "recv challenge"), run.lines.size());
}

TEST(FhSigprobe, RefusesBadArgumentsWithUsage) {
  struct Case {
    QStringList arguments;
    std::string message;
  };
  const std::vector<Case> cases{
      {{}, "--api is required"},
      {{"--api"}, "missing value for --api"},
      {{"--api", "http://example.com"}, "only https:// is allowed outside localhost"},
      {{"--api", "not a url"}, ""},
      {{"--api", "http://127.0.0.1:1", "--role", "viewer"}, "--role takes host or controller"},
      {{"--api", "http://127.0.0.1:1", "--seconds", "0"}, "--seconds takes"},
      {{"--api", "http://127.0.0.1:1", "--seconds", "soon"}, "--seconds takes"},
      {{"--api", "http://127.0.0.1:1", "--verbose", "yes"}, "unknown option --verbose"},
  };
  for (const Case &c : cases) {
    const ProbeRun run = probe(c.arguments);
    EXPECT_EQ(run.status, 2) << c.arguments.join(' ').toStdString();
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
    // An unknown option is named in one line; every other mistake is followed by the usage.
    if (c.message.rfind("unknown option", 0) == 0)
      EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    else
      EXPECT_NE(run.errors.find("usage: fh-sigprobe --api URL"), std::string::npos) << run.errors;
    EXPECT_TRUE(run.lines.empty());
  }
}

}  // namespace
