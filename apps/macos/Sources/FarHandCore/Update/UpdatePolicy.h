// When self-update checks and when a staged update may be installed: the check schedule, the quiet
// hours in which a ready update is installed without the user, and the gates of installing on the
// user's request and on quit. Pure decisions over their arguments (the clock and the time zone are
// passed in), no state; any thread.
#pragma once

#include <QDateTime>
#include <QTimeZone>
#include <optional>

#include "FarHandCore/Update/UpdateInstallContext.h"

namespace farhand {

struct UpdatePolicy {
  // Mean time between two checks and the largest deviation from it, in seconds.
  static constexpr double checkInterval = 86'400;
  static constexpr double checkJitter = 3'600;
  // The first check after start happens at a time drawn uniformly from this closed range (seconds).
  static constexpr double launchDelayMinimum = 20;
  static constexpr double launchDelayMaximum = 120;
  // Hours of the local day [first, end) in which a ready update may be installed unattended.
  static constexpr int quietHoursFirst = 3;
  static constexpr int quietHoursEnd = 5;
  // How often the checker asks whether it is a quiet hour, in seconds.
  static constexpr double quietHourPoll = 600;

  // checkInterval + (2 × unit − 1) × checkJitter: 82,800 s for 0 up to 90,000 s for 1.
  static double nextCheckDelay(double unit);

  // A context is given, its role is host and no session is under way.
  static bool isUnattendedWindowOpen(const std::optional<UpdateInstallContext> &context);

  // Automatic installs are on, the unattended window is open and the hour of `at` in `zone` is a
  // quiet hour (03:00 to 04:59).
  static bool shouldInstallUnattended(const QDateTime &at, const QTimeZone &zone, bool installsAutomatically,
                                      const std::optional<UpdateInstallContext> &context);

  // A context is given and no session is under way, whatever the role.
  static bool mayRestartToUpdate(const std::optional<UpdateInstallContext> &context);

  // Installing on quit follows the automatic-install preference alone.
  static bool shouldInstallOnQuit(bool installsAutomatically) { return installsAutomatically; }
};

}  // namespace farhand
