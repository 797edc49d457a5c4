// fh-sigprobe as a user runs it: a separate process against the loopback test service.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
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

// A probe left running against the in-process service, its output collected as it comes; its
// temporary folder goes to `temporary`.
struct RunningProbe {
  QProcess process;
  std::vector<std::string> lines;
  std::string pending;

  RunningProbe(const TestService &service, const QString &temporary) {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temporary);
    process.setProcessEnvironment(environment);
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
      pending += process.readAllStandardOutput().toStdString();
      for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        lines.push_back(pending.substr(0, end));
        pending.erase(0, end + 1);
      }
    });
    process.start(QStringLiteral(FH_SIGPROBE_PATH),
                  {"--api", QStringLiteral("http://127.0.0.1:%1").arg(service.port()), "--seconds", "120"});
  }
  ~RunningProbe() {
    if (process.state() == QProcess::NotRunning) return;
    process.kill();
    process.waitForFinished(10'000);
  }
  // The Device ID once the probe says it authenticated (the first time after `from` lines).
  std::optional<std::string> authenticated(std::size_t from = 0) {
    std::optional<std::string> deviceID;
    runUntil(
        [&] {
          for (std::size_t i = from; i < lines.size(); ++i)
            if (lines[i].starts_with("state authenticated ")) deviceID = lines[i].substr(20);
          return deviceID.has_value();
        },
        30s);
    return deviceID;
  }
  // The exit status once it ended (-1 when it crashed or did not end).
  int awaitExit() {
    if (!runUntil([&] { return process.state() == QProcess::NotRunning; }, 30s)) return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  }
};

// The temporary identity holds a private key: it is removed whichever of the three stop signals
// ends the probe, which says so and exits with 128 + the signal's number.
TEST(FhSigprobe, RemovesItsTemporaryIdentityOnEveryStopSignal) {
  farhand::testing::testApplication();
  TestService service;
  ASSERT_TRUE(service.listen());
  QTemporaryDir temporary;
  ASSERT_TRUE(temporary.isValid());
  const auto folders = [&] { return QDir(temporary.path()).entryList({"fh-sigprobe-*"}, QDir::Dirs | QDir::Hidden); };
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    RunningProbe probe(service, temporary.path());
    ASSERT_TRUE(probe.authenticated());
    ASSERT_EQ(folders().size(), 1);
    ASSERT_EQ(::kill(static_cast<pid_t>(probe.process.processId()), signal), 0);
    EXPECT_EQ(probe.awaitExit(), 128 + signal);
    EXPECT_TRUE(folders().isEmpty()) << folders().join(' ').toStdString();
    ASSERT_FALSE(probe.lines.empty());
    EXPECT_EQ(probe.lines.back(), "state stopped probe interrupted");
  }
}

// A probe killed outright (SIGKILL) cannot remove its folder with the private key: the next probe
// started with the same temporary folder does, and says so. It leaves alone the folder of a probe
// that still runs, and what a probe's lock or age does not show to be left: a folder another process
// has locked, an empty folder made a moment ago (a probe between making and locking it), and
// anything not shaped like a probe's folder. An empty folder nobody locked for a while goes too.
TEST(FhSigprobe, TheNextProbeRemovesWhatAKilledProbeLeftAndNoRunningProbesFolder) {
  namespace fs = std::filesystem;
  farhand::testing::testApplication();
  TestService service;
  ASSERT_TRUE(service.listen());
  QTemporaryDir temporary;
  ASSERT_TRUE(temporary.isValid());
  const fs::path root = temporary.path().toStdString();
  const auto folders = [&] {
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(root))
      names.insert(entry.path().filename().string());
    return names;
  };
  const auto identityIn = [&](const std::string &folder) { return fs::exists(root / folder / "identity.json"); };
  // The probe folder made since `before`.
  const auto newFolder = [&](const std::set<std::string> &before) {
    std::vector<std::string> made;
    std::ranges::set_difference(folders(), before, std::back_inserter(made));
    return made.size() == 1 ? made.front() : std::string();
  };

  auto killed = std::make_unique<RunningProbe>(service, temporary.path());
  ASSERT_TRUE(killed->authenticated());
  const std::string killedFolder = newFolder({});
  ASSERT_TRUE(identityIn(killedFolder)) << killedFolder;
  ASSERT_EQ(::kill(static_cast<pid_t>(killed->process.processId()), SIGKILL), 0);
  EXPECT_EQ(killed->awaitExit(), -1);
  killed.reset();
  ASSERT_TRUE(identityIn(killedFolder)) << "the killed probe removed its folder after all";

  // Beside it, entries that must stay, and one that must go.
  const auto folder = [&](const std::string &name, fs::perms perms, bool withFile) {
    fs::create_directory(root / name);
    if (withFile) std::ofstream(root / name / "identity.json") << "{}";
    fs::permissions(root / name, perms);
  };
  const fs::perms ownerOnly = fs::perms::owner_all;
  folder("fh-sigprobe-Young1", ownerOnly, false);
  folder("fh-sigprobe-Aged01", ownerOnly, false);
  fs::last_write_time(root / "fh-sigprobe-Aged01", fs::file_time_type::clock::now() - std::chrono::minutes(2));
  folder("fh-sigprobe-Locked", ownerOnly, true);
  const int lock = ::open((root / "fh-sigprobe-Locked").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  folder("fh-sigprobe-Shared", ownerOnly | fs::perms::group_read | fs::perms::group_exec, true);
  folder("fh-sigprobe-longer1", ownerOnly, true);
  folder("other-Abcdef", ownerOnly, true);
  std::ofstream(root / "fh-sigprobe-AFile1") << "{}";
  folder("elsewhere", ownerOnly, true);
  fs::create_directory_symlink(root / "elsewhere", root / "fh-sigprobe-Linked");
  const std::set<std::string> kept{"fh-sigprobe-Young1",  "fh-sigprobe-Locked", "fh-sigprobe-Shared",
                                   "fh-sigprobe-longer1", "other-Abcdef",       "fh-sigprobe-AFile1",
                                   "elsewhere",           "fh-sigprobe-Linked"};

  std::set<std::string> before = folders();
  RunningProbe running(service, temporary.path());
  ASSERT_TRUE(running.authenticated());
  const std::string runningFolder = newFolder(before);
  ASSERT_FALSE(runningFolder.empty());
  std::set<std::string> expected = kept;
  expected.insert(runningFolder);
  EXPECT_EQ(folders(), expected);
  EXPECT_TRUE(identityIn("elsewhere"));
  EXPECT_TRUE(identityIn("fh-sigprobe-Locked"));

  // Another probe's start leaves the running probe's folder, which still signs in with it, and
  // makes a folder of its own beside it.
  before = folders();
  RunningProbe another(service, temporary.path());
  ASSERT_TRUE(another.authenticated());
  const std::string anotherFolder = newFolder(before);
  ASSERT_FALSE(anotherFolder.empty()) << "the second probe made no folder, or more than one";
  expected.insert(anotherFolder);
  EXPECT_EQ(folders(), expected);
  EXPECT_TRUE(identityIn(anotherFolder));
  EXPECT_TRUE(identityIn(runningFolder));
  EXPECT_NE(running.process.state(), QProcess::NotRunning);
  EXPECT_TRUE(
      std::ranges::none_of(running.lines, [](const std::string &line) { return line.starts_with("state stopped"); }));
  ::close(lock);

  for (RunningProbe *probe : {&another, &running}) {
    ASSERT_EQ(::kill(static_cast<pid_t>(probe->process.processId()), SIGTERM), 0);
    EXPECT_EQ(probe->awaitExit(), 128 + SIGTERM);
  }
  EXPECT_EQ(folders(), kept);
  const std::string said = running.process.readAllStandardError().toStdString();
  for (const std::string &name : {killedFolder, std::string("fh-sigprobe-Aged01")})
    EXPECT_NE(said.find("fh-sigprobe: removed " + name + ", left by a probe that ended without removing it\n"),
              std::string::npos)
        << said;
  EXPECT_EQ(another.process.readAllStandardError().toStdString().find("removed"), std::string::npos);
}

// A probe whose process is stopped sends nothing: the service closes its connection once it has
// been silent for the silent limit and not before, and keeps it for as long as it heartbeats. Once
// the process runs again it signs in anew.
TEST(FhSigprobe, AStoppedProbeIsClosedOnceSilentForTheLimitAndKeptWhileItHeartbeats) {
  farhand::testing::testApplication();
  TestService::Options options;
  options.heartbeatSec = 1;
  options.silentClose = 3s;
  TestService service(options);
  ASSERT_TRUE(service.listen());
  std::vector<std::chrono::steady_clock::time_point> heard;
  QObject::connect(&service, &TestService::frameReceived,
                   [&](int, const QString &) { heard.push_back(std::chrono::steady_clock::now()); });
  QTemporaryDir temporary;
  ASSERT_TRUE(temporary.isValid());
  RunningProbe probe(service, temporary.path());
  const auto deviceID = probe.authenticated();
  ASSERT_TRUE(deviceID);
  const auto connection = service.connectionOf(*deviceID);
  ASSERT_TRUE(connection);

  // Heartbeating, it stays well past the limit.
  const auto heartbeats = [&] { return std::ranges::count(probe.lines, std::string("recv heartbeat_ok")); };
  ASSERT_TRUE(runUntil([&] { return heartbeats() >= 5; }, 30s));
  EXPECT_EQ(service.connectionOf(*deviceID), connection);
  EXPECT_FALSE(service.closeCodes().contains(*connection));

  // Stopped, it is closed as silent ("going away"), no sooner than the limit after its last frame.
  const auto pid = static_cast<pid_t>(probe.process.processId());
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  EXPECT_TRUE(runUntil([&] { return service.closeCodes().contains(*connection); }, 30s));
  const auto closedAt = std::chrono::steady_clock::now();
  // Its place is free while it is still stopped.
  EXPECT_TRUE(runUntil([&] { return service.connectionTimes().at(*connection).closedAtMs.has_value(); }, 10s));
  ::kill(pid, SIGCONT);
  ASSERT_TRUE(service.closeCodes().contains(*connection));
  EXPECT_EQ(service.closeCodes().at(*connection), 1001);
  ASSERT_FALSE(heard.empty());
  EXPECT_GE(closedAt - heard.back(), 3s - 5ms);  // the timer's resolution is a millisecond

  // Running again, it signs in on a new connection.
  const auto before = probe.lines.size();
  EXPECT_TRUE(probe.authenticated(before));
  EXPECT_TRUE(
      runUntil([&] { return service.connectionOf(*deviceID) && service.connectionOf(*deviceID) != connection; }, 30s));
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
