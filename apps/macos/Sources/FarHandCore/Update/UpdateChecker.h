// Keeps the installation up to date: asks the release feed once a day, lets the installer download,
// verify and stage a newer release, publishes the one UpdateStatus the update views show, and
// installs a staged update at a quiet hour while nobody is connected, when the user restarts to
// update, or (without relaunching) when the application quits with automatic installs on.
//
// Main thread only, checked at every entry.
// Created once by the application state object, which sets the two questions
// (installContext, installsAutomatically), then calls start() last in its start-up. Time comes from
// the CoordinatorClock and every random draw from the RandomByteSource, so tests drive it with a
// manual clock. The release track is {"linux", the running architecture, "stable"}: the feed
// answers with a platform binary, so this is the one wire value that names this platform. The
// feed's minimumOS is compared with the running kernel's version (BuildNumber::runningSystem()).
//
// Status transitions: idle/upToDate/unavailable/refused -> checking (a check begins); checking ->
// unavailable (the request failed) | upToDate (no release, not offered, or refused earlier: stays
// refused when it is the build last refused) | downloading; downloading -> ready | refused (the
// build is not offered again in this process) | unavailable (the download failed for a passing
// reason; the same build is tried at the next check); ready -> idle (installed, then relaunch) |
// needsReinstall (installIncomplete; no check begins again) | refused (any other install failure);
// idle -> relaunchFailed (the new instance did not start; no check begins again).
#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QTimeZone>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "FarHandCore/Threading/LifetimeGuard.h"
#include "FarHandCore/Update/AppRelease.h"
#include "FarHandCore/Update/BuildNumber.h"
#include "FarHandCore/Update/RefusedBuilds.h"
#include "FarHandCore/Update/ReleaseTrack.h"
#include "FarHandCore/Update/UpdateAvailability.h"
#include "FarHandCore/Update/UpdateInstallContext.h"
#include "FarHandCore/Update/UpdateInstaller.h"
#include "FarHandCore/Update/UpdateStatus.h"

class RandomByteSource;

namespace farhand {

class CoordinatorClock;
class TaskCancellation;
class SingleInstanceGate;

class UpdateChecker : public QObject {
  Q_OBJECT

 public:
  // Answers the latest release of the track, none when the feed has none; throws on failure.
  using ReleaseFeed = std::function<QCoro::Task<std::optional<AppRelease>>(ReleaseTrack)>;
  // Makes the installer of an enabled availability.
  using InstallerFactory = std::function<std::shared_ptr<UpdateInstaller>(std::string requirement, BuildNumber running)>;

  // What the checker takes from its surroundings; anything left empty gets the system's own.
  struct Environment {
    // The system's clock when none is given.
    CoordinatorClock *clock = nullptr;
    // The system's source when none is given.
    RandomByteSource *random = nullptr;
    // The zone whose hours decide quiet hours; the system's by default.
    std::function<QTimeZone()> timeZone;
    // The running system's version; BuildNumber::runningSystem by default.
    std::function<BuildNumber()> systemVersion;
    // The running executable, relative to the install folder, started after an install.
    std::filesystem::path executable;
    // Ends the process after a successful relaunch; QCoreApplication::quit by default.
    std::function<void()> quit;
  };

  UpdateChecker(ReleaseFeed feed, ReleaseTrack track, const UpdateAvailability &availability,
                const std::optional<BuildNumber> &runningBuild, InstallerFactory makeInstaller, Environment environment,
                QObject *parent = nullptr);
  ~UpdateChecker() override;

  // The running platform's track: {"linux", ReleaseTrack::runningArch(), "stable"}.
  static ReleaseTrack linuxTrack();
  // The installer of the running application: its folder, the compiled-in keys, the default work root.
  static std::shared_ptr<UpdateInstaller> defaultInstaller(std::string requirement, BuildNumber running);

  bool isEnabled() const { return installer_ != nullptr; }
  const UpdateStatus &status() const { return status_; }

  std::function<std::optional<UpdateInstallContext>()> installContext = [] { return std::nullopt; };
  std::function<bool()> installsAutomatically = [] { return true; };
  // Closed and reopened around a relaunch; none means there is no single-instance server.
  SingleInstanceGate *instanceGate = nullptr;

  // Begins scheduling; a second call changes nothing.
  void start();
  // The user's command: checks now (unless a check cannot begin from the current status).
  void checkNow();
  // The user's command: installs the ready update and relaunches, when no session is under way.
  void restartToUpdate();
  // Installs the ready update when automatic installs are on, the host is idle and it is a quiet hour.
  void installIfQuietHour();

  // One check (see the transitions above); resolves when it ended.
  QCoro::Task<> check();

 signals:
  void statusChanged();

 private:
  void setStatus(UpdateStatus status);
  void install(const StagedUpdate &staged, bool relaunch);
  double drawUnit() const;
  QCoro::Task<> runPeriodic();
  // The token and the cancellation arrive as parameters. Copied from the members into locals at
  // the top of this loop, the second poll read a wrong pointer from the cancellation's slot when
  // built by GCC 12.2 at -O2 (valgrind: the slot held the end of the awaited task's waiter list);
  // the same source is clean at -O0 and -O1, at -O2 with -fno-strict-aliasing, and with clang 14.
  QCoro::Task<> runQuietHourPoll(LifetimeGuard::Token alive, std::shared_ptr<TaskCancellation> cancellation);

  struct Refusal {
    std::string build;
    std::string version;
    std::string reason;
  };

  ReleaseFeed feed_;
  ReleaseTrack track_;
  std::shared_ptr<UpdateInstaller> installer_;
  std::unique_ptr<CoordinatorClock> ownClock_;
  Environment environment_;
  UpdateStatus status_;
  RefusedBuilds refusedBuilds_;
  std::optional<Refusal> lastRefusal_;
  std::shared_ptr<TaskCancellation> cancellation_;
  LifetimeGuard alive_;
  bool started_ = false;
};

}  // namespace farhand
