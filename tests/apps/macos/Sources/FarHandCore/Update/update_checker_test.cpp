/*
 * Drives UpdateChecker through whole updates with a real installer, a local server and a clock
 * that moves only when told. CheckerRig ties these together: a test publishes a release, changes
 * the rig's fields, starts a check and waits for the event loop to finish it. Results are read
 * from the checker's status, the build installed on disk, and the counts of feed requests,
 * downloads and quits.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "FarHandCore/Identity/RandomByteSource.h"
#include "FarHandCore/Update/UpdateChecker.h"
#include "ManualCoordinatorClock.h"
#include "UpdateInstallationFixture.h"
#include "UpdateTestFolder.h"

using farhand::AppRelease;
using farhand::BuildNumber;
using farhand::ReleaseTrack;
using farhand::UpdateAvailability;
using farhand::UpdateChecker;
using farhand::UpdateInstallContext;
using farhand::UpdateInstaller;
using farhand::UpdateStatus;
using farhand::testing::Installation;
using farhand::testing::ManualCoordinatorClock;
namespace fs = std::filesystem;

namespace {

// Draws that always answer zero: the shortest delays of every range.
class ZeroBytes final : public RandomByteSource {
 public:
  // Reports the whole buffer as filled, so the draw counts as complete.
  RandomFill fill(std::span<std::uint8_t> buffer) override {
    std::fill(buffer.begin(), buffer.end(), 0);
    return {buffer.size()};
  }
};

// 1.7e9 s is 22:13:20 UTC; this much later it is 03:30 UTC the next day.
constexpr double untilQuietHour = 19'000;

// A checker over a real installer and a feed the test controls.
struct CheckerRig {
  // The checker's callbacks capture this rig and the environment points at its members, so a rig
  // must stay where it was built.
  explicit CheckerRig(const fs::path &folder, UpdateInstaller::Steps steps = UpdateInstaller::Steps())
      : installation(folder / "apps", folder / "data"), scratch(folder) {
    UpdateChecker::Environment environment;
    environment.clock = &clock;
    environment.random = &random;
    // Fixed to UTC, so the quiet hour does not depend on the machine running the test.
    environment.timeZone = [] { return QTimeZone::utc(); };
    // The version that a release's minimumOS is measured against.
    environment.systemVersion = [] { return *BuildNumber::parse("6.1.0"); };
    environment.executable = "tamberlowen";
    environment.quit = [this] { ++quits; };
    auto installer = installation.installer(std::move(steps));
    // The feed answers from the rig's fields, the running build is 100, and the installer above is
    // handed out whatever requirement and build are asked for.
    checker = std::make_unique<UpdateChecker>(
        [this](ReleaseTrack track) -> QCoro::Task<std::optional<AppRelease>> {
          // Counted before the failure is thrown, so failed requests count too.
          ++requests;
          tracks.push_back(track);
          if (feedFails) throw std::runtime_error("the service is unreachable");
          // A copy: QCoro moves from whatever co_return names.
          co_return std::optional<AppRelease>(release);
        },
        UpdateChecker::linuxTrack(), UpdateAvailability::enabled(installation.keys.requirement()),
        BuildNumber::parse("100"), [installer](std::string, BuildNumber) { return installer; }, environment);
    // Read through the rig each time, so a test can change the session or the setting between
    // steps.
    checker->installContext = [this] { return context; };
    checker->installsAutomatically = [this] { return automatic; };
  }

  // The feed is a callback and does not pass through the server, so only fetches of the published
  // files are counted.
  std::size_t downloads() const { return installation.server.requests().size(); }

  // Runs one check to its end.
  UpdateStatus checkNow() {
    checker->checkNow();
    settleUntilIdle();
    return checker->status();
  }
  void settleUntilIdle() {
    // Idle means neither checking nor downloading, so refused, ready and failed all end the wait.
    // The 60 seconds are real time, since the download does not run on the manual clock.
    EXPECT_TRUE(farhand::testing::runUntil(
        [&] {
          const auto kind = checker->status().kind();
          return kind != UpdateStatus::Kind::checking && kind != UpdateStatus::Kind::downloading;
        },
        std::chrono::seconds(60)));
  }

  Installation installation;
  fs::path scratch;
  ManualCoordinatorClock clock;
  ZeroBytes random;
  // Declared after the clock and the random source it points to, so it is destroyed before them.
  std::unique_ptr<UpdateChecker> checker;
  std::optional<AppRelease> release;
  bool feedFails = false;
  int requests = 0;
  std::vector<ReleaseTrack> tracks;
  std::optional<UpdateInstallContext> context = UpdateInstallContext{};
  bool automatic = true;
  int quits = 0;
};

TEST(UpdateChecker, FirstCheckAtTheDrawnDelayThenADayLaterOnTheLinuxTrack) {
  farhand::testing::UpdateTestFolder folder;
  CheckerRig rig(folder.path());
  rig.checker->start();
  // Starting twice must not arm a second timer; that would show as two requests below.
  rig.checker->start();
  rig.clock.advance(TolvaneCore::CoreSeconds(19));
  // Lets queued work run, so that a count of 0 means no check was due and not that one is still
  // waiting to run.
  farhand::testing::settle();
  EXPECT_EQ(rig.requests, 0);
  rig.clock.advance(TolvaneCore::CoreSeconds(1));
  // Must come before settleUntilIdle, which would return at once if the check had not yet begun.
  farhand::testing::settle();
  rig.settleUntilIdle();
  farhand::testing::settle();
  EXPECT_EQ(rig.requests, 1);
  EXPECT_EQ(rig.checker->status(), UpdateStatus::upToDate());
  ASSERT_EQ(rig.tracks.size(), 1u);
  EXPECT_EQ(rig.tracks[0], (ReleaseTrack{"linux", ReleaseTrack::runningArch(), "stable"}));
  // The shortest wait is 82,800 seconds, or 23 hours: nothing happens one second before and the
  // check runs on the last one. The manual clock stands still during a check, so the wait is
  // exact.
  rig.clock.advance(TolvaneCore::CoreSeconds(82'799));
  farhand::testing::settle();
  EXPECT_EQ(rig.requests, 1);
  rig.clock.advance(TolvaneCore::CoreSeconds(1));
  farhand::testing::settle();
  rig.settleUntilIdle();
  farhand::testing::settle();
  EXPECT_EQ(rig.requests, 2);
}

TEST(UpdateChecker, NewerReleaseBecomesReady) {
  farhand::testing::UpdateTestFolder folder;
  CheckerRig rig(folder.path());
  rig.release = rig.installation.publish("2.0", "200", folder.path());
  const auto status = rig.checkNow();
  ASSERT_EQ(status.kind(), UpdateStatus::Kind::ready);
  EXPECT_EQ(status.sentence(), "Tamberlowen 2.0 is ready. Restart to update.");
  // While ready no check begins.
  rig.checkNow();
  EXPECT_EQ(rig.requests, 1);
}

TEST(UpdateChecker, RefusedDownloadIsNotFetchedAgainAndStaysRefused) {
  farhand::testing::UpdateTestFolder folder;
  CheckerRig rig(folder.path());
  rig.release = rig.installation.publish("2.0", "200", folder.path());
  // Replaces the right digest, so the archive is fetched in full and then fails the comparison.
  rig.release->sha256 = std::string(64, '0');
  const auto refused = UpdateStatus::refused("2.0", "sha256 does not match the announced digest");
  EXPECT_EQ(rig.checkNow(), refused);
  EXPECT_EQ(refused.sentence(), "Tamberlowen 2.0 was not installed: sha256 does not match the announced digest.");
  const auto downloads = rig.downloads();
  EXPECT_EQ(rig.checkNow(), refused);
  // The second check asks the feed again but recognises the refused build and fetches nothing.
  EXPECT_EQ(rig.requests, 2);
  EXPECT_EQ(rig.downloads(), downloads);
}

TEST(UpdateChecker, FailedRequestIsUnavailableAndTheNextCheckRuns) {
  farhand::testing::UpdateTestFolder folder;
  CheckerRig rig(folder.path());
  rig.feedFails = true;
  EXPECT_EQ(rig.checkNow(), UpdateStatus::unavailable());
  rig.feedFails = false;
  rig.release = rig.installation.publish("2.0", "200", folder.path());
  EXPECT_EQ(rig.checkNow().kind(), UpdateStatus::Kind::ready);
  // The failed request is one of the two.
  EXPECT_EQ(rig.requests, 2);
}

TEST(UpdateChecker, PassingDownloadFailureIsUnavailableAndTheSameBuildIsFetchedAgain) {
  farhand::testing::UpdateTestFolder folder;
  CheckerRig rig(folder.path());
  rig.release = rig.installation.publish("2.0", "200", folder.path());
  const auto url = rig.release->url;
  rig.release->url = rig.installation.server.origin() + "/busy";
  EXPECT_EQ(rig.checkNow(), UpdateStatus::unavailable());
  rig.release->url = url;
  EXPECT_EQ(rig.checkNow().kind(), UpdateStatus::Kind::ready);
  // One fetch of the failing address and one of the real archive. Unlike a refused build, this one
  // is not remembered as bad.
  EXPECT_EQ(rig.downloads(), 2u);
}

TEST(UpdateChecker, ReleaseForANewerSystemIsNotOffered) {
  farhand::testing::UpdateTestFolder folder;
  CheckerRig rig(folder.path());
  rig.release = rig.installation.publish("2.0", "200", folder.path());
  // Newer than the 6.1.0 the rig reports, so the release is dropped before anything is fetched.
  rig.release->minimumOS = "6.2";
  EXPECT_EQ(rig.checkNow(), UpdateStatus::upToDate());
  EXPECT_EQ(rig.downloads(), 0u);
}

TEST(UpdateChecker, QuietHourInstallHappensOnlyOnAnIdleHost) {
  struct Case {
    const char *what;
    std::optional<TolvaneCore::SessionPhase> phase;
    farhand::AppRole role;
    bool installed;
  };
  const Case cases[] = {
      {"idle host", std::nullopt, farhand::AppRole::host, true},
      {"host in a session", TolvaneCore::SessionPhase::live(), farhand::AppRole::host, false},
      {"idle controller", std::nullopt, farhand::AppRole::controller, false},
  };
  for (const auto &c : cases) {
    farhand::testing::UpdateTestFolder folder;
    CheckerRig rig(folder.path());
    rig.context = UpdateInstallContext{c.role, c.phase};
    rig.release = rig.installation.publish("2.0", "200", folder.path());
    rig.checker->start();
    // Reaches the first check, due after 20 seconds.
    rig.clock.advance(TolvaneCore::CoreSeconds(20));
    farhand::testing::settle();
    rig.settleUntilIdle();
    ASSERT_EQ(rig.checker->status().kind(), UpdateStatus::Kind::ready) << c.what;
    // Being ready leaves the installed application untouched.
    EXPECT_EQ(rig.installation.installer()->installedBuild(), BuildNumber::parse("100")) << c.what;
    // With the 20 seconds above this makes 03:30:20 UTC, inside the quiet hour and well before the
    // next check falls due at 23 hours.
    rig.clock.advance(TolvaneCore::CoreSeconds(untilQuietHour));
    farhand::testing::settle();
    EXPECT_EQ(rig.installation.installer()->installedBuild(), BuildNumber::parse(c.installed ? "200" : "100")) << c.what;
    EXPECT_EQ(rig.quits, c.installed ? 1 : 0) << c.what;
    // An install leaves the checker idle and quits once; otherwise the release stays ready for a
    // later chance.
    EXPECT_EQ(rig.checker->status().kind(), c.installed ? UpdateStatus::Kind::idle : UpdateStatus::Kind::ready) << c.what;
  }
}

TEST(UpdateChecker, QuitInstallsOnlyWhenAutomaticInstallsAreOn) {
  for (const bool automatic : {false, true}) {
    farhand::testing::UpdateTestFolder folder;
    CheckerRig rig(folder.path());
    rig.automatic = automatic;
    // A live session holds back the quiet-hour install but not the one made on quitting.
    rig.context = UpdateInstallContext{farhand::AppRole::host, TolvaneCore::SessionPhase::live()};
    rig.release = rig.installation.publish("2.0", "200", folder.path());
    rig.checker->start();
    ASSERT_EQ(rig.checkNow().kind(), UpdateStatus::Kind::ready);
    // Sends the signal by hand, because really quitting would end the program under test. The
    // direct connection runs the handlers before this line returns, so the installed build can be
    // read at once.
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
    EXPECT_EQ(rig.installation.installer()->installedBuild(), BuildNumber::parse(automatic ? "200" : "100"));
    EXPECT_EQ(rig.quits, 0);  // never relaunched on quit
  }
}

TEST(UpdateChecker, RestartToUpdateWaitsForTheSessionToEnd) {
  farhand::testing::UpdateTestFolder folder;
  CheckerRig rig(folder.path());
  rig.context = UpdateInstallContext{farhand::AppRole::controller, TolvaneCore::SessionPhase::live()};
  rig.release = rig.installation.publish("2.0", "200", folder.path());
  ASSERT_EQ(rig.checkNow().kind(), UpdateStatus::Kind::ready);
  // During the session the request changes nothing and the release stays ready; the same call goes
  // through once the context has no session.
  rig.checker->restartToUpdate();
  EXPECT_EQ(rig.checker->status().kind(), UpdateStatus::Kind::ready);
  rig.context = UpdateInstallContext{farhand::AppRole::controller, std::nullopt};
  rig.checker->restartToUpdate();
  EXPECT_EQ(rig.checker->status(), UpdateStatus::idle());
  EXPECT_EQ(rig.installation.installer()->installedBuild(), BuildNumber::parse("200"));
  EXPECT_EQ(rig.quits, 1);
}

TEST(UpdateChecker, RelaunchFailureKeepsRunningAndChecksNoMore) {
  farhand::testing::UpdateTestFolder folder;
  UpdateInstaller::Steps steps;
  // A returned text is the reason the new copy could not be started, and it reappears in the
  // status.
  steps.start = [](const fs::path &) { return std::optional<std::string>("Permission denied"); };
  CheckerRig rig(folder.path(), steps);
  rig.release = rig.installation.publish("2.0", "200", folder.path());
  ASSERT_EQ(rig.checkNow().kind(), UpdateStatus::Kind::ready);
  rig.checker->restartToUpdate();
  EXPECT_EQ(rig.checker->status(), UpdateStatus::relaunchFailed("2.0", "Permission denied"));
  // Quitting now would leave no copy running, so the old process carries on.
  EXPECT_EQ(rig.quits, 0);
  rig.checkNow();
  EXPECT_EQ(rig.requests, 1);
}

TEST(UpdateChecker, AfterNeedsReinstallCheckNowMakesNoRequest) {
  farhand::testing::UpdateTestFolder folder;
  UpdateInstaller::Steps steps;
  int exchanges = 0;
  steps.exchange = [&](const fs::path &a, const fs::path &b) {
    // The first exchange really swaps the folders. The second, the attempt to swap them back,
    // fails with EIO.
    return ++exchanges == 1 ? farhand::UpdateInstallSteps::exchangeEntries(a, b) : EIO;
  };
  // Alters the new copy once it is in place, so it no longer passes and must be swapped back. As
  // that fails too, the installed application is left damaged and the status asks for a reinstall.
  steps.afterExchange = [](const fs::path &installed) {
    farhand::testing::writeText(installed / "tamberlowen", "altered", 0755);
  };
  CheckerRig rig(folder.path(), steps);
  rig.release = rig.installation.publish("2.0", "200", folder.path());
  ASSERT_EQ(rig.checkNow().kind(), UpdateStatus::Kind::ready);
  rig.checker->restartToUpdate();
  EXPECT_EQ(rig.checker->status(), UpdateStatus::needsReinstall());
  rig.checkNow();
  // The single request is the one that found the release; the last checkNow added none.
  EXPECT_EQ(rig.requests, 1);
}

}  // namespace
