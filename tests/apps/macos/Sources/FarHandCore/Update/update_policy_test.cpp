/*
 * Fixes the rules for when an update is looked for, when it may be installed, which builds are
 * turned away and what the user is told. The policy functions get the time, the zone and the app's
 * state as arguments, so the tests need neither a clock nor a running session. A state that is not
 * known blocks both unattended installs and restarts. RefusedBuilds and UpdateStatus are checked
 * on their own, including what makes two staged updates equal.
 */
#include <gtest/gtest.h>

#include <memory>

#include "FarHandCore/Update/RefusedBuilds.h"
#include "FarHandCore/Update/UpdatePolicy.h"
#include "FarHandCore/Update/UpdateStatus.h"

using farhand::AppRole;
using farhand::BuildNumber;
using farhand::RefusedBuilds;
using farhand::SealedBundle;
using farhand::StagedUpdate;
using farhand::UpdateInstallContext;
using farhand::UpdatePolicy;
using farhand::UpdateStatus;
using TolvaneCore::SessionPhase;

namespace {

// A zone two hours east of UTC, so that the tests also show the hour is taken in the given zone.
const QTimeZone zone(2 * 3600);

// Always the same day, given in the test zone: localTime(3, 30) is 01:30 UTC.
QDateTime localTime(int hour, int minute) { return QDateTime(QDate(2026, 3, 1), QTime(hour, minute), zone); }

// The argument runs from 0 to 1 and moves the delay from 23 to 25 hours. The three points lie on
// 82,800 + 7,200 × x seconds, so 0.5 gives exactly one day.
TEST(UpdatePolicy, NextCheckSpreadsOverAnHourEitherSideOfADay) {
  EXPECT_DOUBLE_EQ(UpdatePolicy::nextCheckDelay(0), 82'800);
  EXPECT_DOUBLE_EQ(UpdatePolicy::nextCheckDelay(0.5), 86'400);
  EXPECT_DOUBLE_EQ(UpdatePolicy::nextCheckDelay(1), 90'000);
}

TEST(UpdatePolicy, InstallGatesFollowRolePhaseAndHour) {
  // No session, an idle one and a closed one must all count as idle; a session that has ended does
  // not hold an update back.
  const std::optional<SessionPhase> idlePhases[] = {std::nullopt, SessionPhase::idle(),
                                                    SessionPhase::closed("peer-left")};
  const SessionPhase busyPhases[] = {SessionPhase::connecting(), SessionPhase::awaitingConsent(), SessionPhase::live(),
                                     SessionPhase::reconnecting()};
  const QDateTime quiet = localTime(3, 30), busy = localTime(14, 0);
  for (const auto &phase : idlePhases) {
    const UpdateInstallContext host{AppRole::host, phase}, controller{AppRole::controller, phase};
    // The one combination that allows an unattended install. Each of the three lines after it
    // changes a single input (hour, flag, role), and that alone must block it.
    EXPECT_TRUE(UpdatePolicy::shouldInstallUnattended(quiet, zone, true, host));
    EXPECT_FALSE(UpdatePolicy::shouldInstallUnattended(busy, zone, true, host));
    EXPECT_FALSE(UpdatePolicy::shouldInstallUnattended(quiet, zone, false, host));
    EXPECT_FALSE(UpdatePolicy::shouldInstallUnattended(quiet, zone, true, controller));
    EXPECT_TRUE(UpdatePolicy::mayRestartToUpdate(host));
    // A controller is never updated unattended here, yet it may restart to update while idle.
    EXPECT_TRUE(UpdatePolicy::mayRestartToUpdate(controller));
  }
  for (const auto &phase : busyPhases) {
    // While a session is being set up, running or reconnecting, neither role may be interrupted,
    // not even in the quiet hours.
    for (const auto role : farhand::allAppRoles) {
      const UpdateInstallContext context{role, phase};
      EXPECT_FALSE(UpdatePolicy::shouldInstallUnattended(quiet, zone, true, context));
      EXPECT_FALSE(UpdatePolicy::mayRestartToUpdate(context));
    }
  }
  // Without a context nobody can tell whether a session is running, so the answer is no.
  EXPECT_FALSE(UpdatePolicy::isUnattendedWindowOpen(std::nullopt));
  EXPECT_FALSE(UpdatePolicy::shouldInstallUnattended(quiet, zone, true, std::nullopt));
  EXPECT_FALSE(UpdatePolicy::mayRestartToUpdate(std::nullopt));
  EXPECT_TRUE(UpdatePolicy::shouldInstallOnQuit(true));
  EXPECT_FALSE(UpdatePolicy::shouldInstallOnQuit(false));
}

// The window includes its start and excludes its end: 03:00 and 04:59 are inside, 02:59 and 05:00
// are not.
TEST(UpdatePolicy, QuietHoursRunFromThreeToBeforeFiveLocalTime) {
  const UpdateInstallContext host{AppRole::host, std::nullopt};
  const std::pair<QDateTime, bool> cases[] = {
      {localTime(2, 59), false},
      {localTime(3, 0), true},
      {localTime(4, 59), true},
      {localTime(5, 0), false},
      // 01:30 UTC is 03:30 in the zone.
      {QDateTime(QDate(2026, 3, 1), QTime(1, 30), QTimeZone::utc()), true},
  };
  for (const auto &[at, expected] : cases) {
    EXPECT_EQ(UpdatePolicy::shouldInstallUnattended(at, zone, true, host), expected) << at.toString().toStdString();
  }
}

TEST(RefusedBuilds, ComparesAsBuildNumbersAndRefusesUnparsableTexts) {
  RefusedBuilds refused;
  // A text that is no build number counts as refused even in an empty set, so a build that cannot
  // be compared is never let through.
  EXPECT_TRUE(refused.contains("not a build"));
  EXPECT_TRUE(refused.contains(""));
  EXPECT_FALSE(refused.contains("2"));
  // Stored as a number, so "2" matches it below, while "2.1" is a different build.
  refused.insert("2.0");
  refused.insert("junk");
  EXPECT_TRUE(refused.contains("2"));
  EXPECT_FALSE(refused.contains("2.1"));
  // "junk" was not stored, which leaves one key. It needs no entry, being refused anyway.
  EXPECT_EQ(refused.keys().size(), 1u);
}

TEST(UpdateStatus, SentencesAndStagedIdentity) {
  // Both bundles have the same path, version and build but are separate objects. Staged updates
  // are equal only when they share the same object and the same flag, so equal texts are not
  // enough.
  auto sealedA = std::make_shared<const SealedBundle>("/w/A/Tamberlowen.app", "1.2", *BuildNumber::parse("12"));
  auto sealedB = std::make_shared<const SealedBundle>("/w/A/Tamberlowen.app", "1.2", *BuildNumber::parse("12"));
  const StagedUpdate stagedA(sealedA, false);
  EXPECT_NE(stagedA, StagedUpdate(sealedB, false));
  EXPECT_NE(stagedA, StagedUpdate(sealedA, true));
  EXPECT_EQ(stagedA, StagedUpdate(sealedA, false));
  EXPECT_EQ(UpdateStatus::ready(stagedA), UpdateStatus::ready(StagedUpdate(sealedA, false)));
  EXPECT_NE(UpdateStatus::ready(stagedA), UpdateStatus::ready(StagedUpdate(sealedB, false)));

  const std::pair<UpdateStatus, std::optional<std::string>> cases[] = {
      {UpdateStatus::downloading("1.2"), "Downloading Tamberlowen 1.2\u2026"},
      {UpdateStatus::ready(stagedA), "Tamberlowen 1.2 is ready. Restart to update."},
      {UpdateStatus::disabledInDevelopment(), "Updates are disabled in development builds."},
      {UpdateStatus::idle(), std::nullopt},
      {UpdateStatus::checking(), "Checking for updates\u2026"},
      {UpdateStatus::upToDate(), "Tamberlowen is up to date."},
      {UpdateStatus::unavailable(), "Could not check for updates. Tamberlowen will try again later."},
      {UpdateStatus::needsReinstall(), "Tamberlowen could not finish updating. Reinstall from tamberlowen.com."},
  };
  // An idle status has no sentence, so there is nothing to show.
  for (const auto &[status, sentence] : cases)
    EXPECT_EQ(status.sentence(), sentence);
  EXPECT_EQ(UpdateStatus::ready(stagedA).staged(), stagedA);
  EXPECT_FALSE(UpdateStatus::upToDate().staged());
}

}  // namespace
