/*
 * Drives self-update on the main thread, with status_ as the state that decides what may happen
 * next. start sets two loops going: one repeats check at random intervals, the other keeps trying
 * to install an update that is ready. A check moves status_ through checking and downloading to
 * ready, or ends it as upToDate, unavailable or refused. Only ready leads to install, which is
 * reached from the poll, from a check that has just staged, from restartToUpdate and from
 * quitting. The checker can be destroyed while a coroutine waits, so each one tests its lifetime
 * token before it touches members again.
 */
#include "FarHandCore/Update/UpdateChecker.h"

#include <QCoreApplication>
#include <QDateTime>
#include <cmath>
#include <cstring>

#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Identity/SystemRandomByteSource.h"
#include "FarHandCore/Signaling/CoordinatorClock.h"
#include "FarHandCore/Signaling/SystemCoordinatorClock.h"
#include "FarHandCore/Signaling/TaskCancellation.h"
#include "FarHandCore/Threading/MainThreadCheck.h"
#include "FarHandCore/Update/DownloadUnavailable.h"
#include "FarHandCore/Update/ManifestCodeSignature.h"
#include "FarHandCore/Update/SingleInstanceGate.h"
#include "FarHandCore/Update/UpdatePolicy.h"
#include "FarHandCore/Update/UpdateRefusal.h"
#include "FarHandCore/Update/UpdateTrust.h"

namespace farhand {

namespace {

// The cast is explicit because a fractional duration does not convert to whole nanoseconds by
// itself; 0.5 becomes 500000000, and anything below a nanosecond is cut off.
std::chrono::nanoseconds seconds(double value) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(value));
}

// A gate for an application without a single-instance server.
class NoInstanceServer final : public SingleInstanceGate {
 public:
  void closeInstanceServer() override {}
  OptionalError<std::string> reopenInstanceServer() override { return {}; }
};

// While checking or downloading, a second run would overlap the first, and in ready it would
// replace the staged update. needsReinstall and relaunchFailed also answer false, and no method
// here moves on from them, so they last until the process ends.
bool checkMayBegin(UpdateStatus::Kind kind) {
  switch (kind) {
    case UpdateStatus::Kind::idle:
    case UpdateStatus::Kind::upToDate:
    case UpdateStatus::Kind::unavailable:
    case UpdateStatus::Kind::refused:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Starts out disabled and becomes idle only at the very end. Both early returns leave installer_
// null, which is what the other methods test before they do anything.
UpdateChecker::UpdateChecker(ReleaseFeed feed, ReleaseTrack track, const UpdateAvailability &availability,
                             const std::optional<BuildNumber> &runningBuild, InstallerFactory makeInstaller,
                             Environment environment, QObject *parent)
    : QObject(parent),
      feed_(std::move(feed)),
      track_(std::move(track)),
      environment_(std::move(environment)),
      status_(UpdateStatus::disabledInDevelopment()),
      cancellation_(std::make_shared<TaskCancellation>()) {
  MainThreadCheck::require();
  // The environment holds a plain pointer, so ownClock_ keeps the substitute clock alive as long
  // as the checker.
  if (!environment_.clock) {
    ownClock_ = std::make_unique<SystemCoordinatorClock>();
    environment_.clock = ownClock_.get();
  }
  if (!environment_.timeZone) environment_.timeZone = [] { return QTimeZone::systemTimeZone(); };
  if (!environment_.systemVersion) environment_.systemVersion = [] { return BuildNumber::runningSystem(); };
  if (!environment_.quit) environment_.quit = [] { QCoreApplication::quit(); };
  if (!availability.isEnabled()) {
    FHLog::info([&] {
      return std::string("update: ") + UpdateAvailability::disabledSentence + " " +
             std::string(sentence(*availability.reason()));
    });
    return;
  }
  if (!runningBuild) {
    FHLog::info([&] {
      return std::string("update: ") + UpdateAvailability::disabledSentence + " " +
             std::string(sentence(UpdateDisabledReason::noBuildNumber));
    });
    return;
  }
  installer_ = makeInstaller(*availability.requirement(), *runningBuild);
  status_ = UpdateStatus::idle();
}

UpdateChecker::~UpdateChecker() {
  MainThreadCheck::require();
  // The token ends before the cancellation, so a coroutine woken by it already finds the checker
  // gone.
  alive_.end();
  cancellation_->cancel();
}

ReleaseTrack UpdateChecker::linuxTrack() { return ReleaseTrack{"linux", ReleaseTrack::runningArch(), "stable"}; }

// Without trusted keys there is no installer, and start, check and the install methods then do
// nothing.
std::shared_ptr<UpdateInstaller> UpdateChecker::defaultInstaller(std::string requirement, BuildNumber running) {
  const auto signature = UpdateAvailability::trustedSignature();
  if (!signature) return nullptr;
  return std::make_shared<UpdateInstaller>(std::move(requirement), std::move(running),
                                           QCoreApplication::applicationDirPath().toStdString(),
                                           std::make_shared<ManifestCodeSignature>(*signature));
}

// The new status is stored before the signal, so a directly connected slot reads the new value. An
// equal status sends no signal.
void UpdateChecker::setStatus(UpdateStatus status) {
  if (status == status_) return;
  status_ = std::move(status);
  emit statusChanged();
}

double UpdateChecker::drawUnit() const {
  // 53 random bits make a uniform number in [0, 1); a failed source gives the middle of the range
  // rather than a weaker source.
  std::uint8_t bytes[8] = {};
  RandomByteSource &source = environment_.random ? *environment_.random : SystemRandomByteSource::shared();
  if (source.fill(bytes).count < sizeof bytes) return 0.5;
  std::uint64_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  // The shift drops 11 of 64 bits. With only the top bit set, value >> 11 is 2^52 and the result
  // 0.5; with all bits set it is 1 - 2^-53, still below 1.
  return static_cast<double>(value >> 11) * 0x1.0p-53;
}

void UpdateChecker::start() {
  MainThreadCheck::require();
  // started_ keeps a second call from adding another pair of loops and another quit handler.
  if (!installer_ || started_) return;
  started_ = true;
  runPeriodic();
  runQuietHourPoll(alive_.token(), cancellation_);
  if (auto *application = QCoreApplication::instance()) {
    // Installs a waiting update while the program quits, without starting it again. After an
    // install that ends in quit, status_ is already idle, so this handler does not install a
    // second time.
    connect(application, &QCoreApplication::aboutToQuit, this, [this] {
      if (installer_ && status_.kind() == UpdateStatus::Kind::ready && installsAutomatically()) {
        install(*status_.staged(), false);
      }
    });
  }
}

// The token, the cancellation and the clock pointer are copied into the coroutine, because members
// may no longer be read after a wait until the token has been tested.
QCoro::Task<> UpdateChecker::runPeriodic() {
  const auto alive = alive_.token();
  const auto cancellation = cancellation_;
  CoordinatorClock *clock = environment_.clock;
  // Spreads the first check evenly between the two limits: a draw of 0 gives the minimum, 0.5 the
  // middle.
  const double first = UpdatePolicy::launchDelayMinimum +
                       drawUnit() * (UpdatePolicy::launchDelayMaximum - UpdatePolicy::launchDelayMinimum);
  if (!co_await clock->sleep(seconds(first), cancellation)) co_return;
  while (alive && !cancellation->isCancelled()) {
    co_await check();
    if (!alive || cancellation->isCancelled()) co_return;
    // The delay counts from the end of the check, so a long download pushes the next check back
    // and checks of this loop never overlap.
    const double next = UpdatePolicy::nextCheckDelay(drawUnit());
    if (!co_await clock->sleep(seconds(next), cancellation)) co_return;
  }
}

QCoro::Task<> UpdateChecker::runQuietHourPoll(LifetimeGuard::Token alive,
                                               std::shared_ptr<TaskCancellation> cancellation) {
  CoordinatorClock *clock = environment_.clock;
  while (true) {
    if (!co_await clock->sleep(seconds(UpdatePolicy::quietHourPoll), cancellation)) co_return;
    if (!alive || cancellation->isCancelled()) co_return;
    installIfQuietHour();
  }
}

void UpdateChecker::checkNow() {
  MainThreadCheck::require();
  if (!installer_) {
    FHLog::info([] { return std::string("update: check requested; ") + UpdateAvailability::disabledSentence; });
    return;
  }
  // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
  // handle.
  check();
}

QCoro::Task<> UpdateChecker::check() {
  MainThreadCheck::require();
  if (!installer_ || !checkMayBegin(status_.kind())) co_return;
  // Set before the first wait, so a call that arrives while the feed is being asked is turned away
  // by checkMayBegin.
  setStatus(UpdateStatus::checking());
  const auto alive = alive_.token();
  // This shared copy keeps the installer alive through prepare even when the checker is destroyed
  // meanwhile.
  const auto installer = installer_;

  std::optional<AppRelease> release;
  std::string failure;
  try {
    release = co_await feed_(track_);
  } catch (const std::exception &error) {
    failure = error.what();
    // An empty `failure` means success further down, so an exception without a message needs a
    // text of its own.
    if (failure.empty()) failure = "the request failed";
  }
  if (!alive) co_return;
  if (!failure.empty()) {
    FHLog::info([&] { return "update: check failed: " + failure; });
    setStatus(UpdateStatus::unavailable());
    co_return;
  }
  if (!release || !UpdateTrust::isOffered(*release, installer->buildFloor(), environment_.systemVersion())) {
    setStatus(UpdateStatus::upToDate());
    co_return;
  }
  // The reason is shown again only for the latest refusal. After 41 and then 42 were refused, an
  // announcement of 42 shows refused with its reason, while 41 shows upToDate. Text that does not
  // parse also lands in upToDate, since `same` is then empty.
  if (refusedBuilds_.contains(release->build)) {
    const auto same = BuildNumber::parse(release->build);
    if (lastRefusal_ && same && BuildNumber::parse(lastRefusal_->build) == same) {
      setStatus(UpdateStatus::refused(lastRefusal_->version, lastRefusal_->reason));
    } else {
      setStatus(UpdateStatus::upToDate());
    }
    co_return;
  }

  setStatus(UpdateStatus::downloading(release->version));
  std::optional<StagedUpdate> staged;
  bool passing = false;
  try {
    staged = co_await installer->prepare(*release);
  } catch (const DownloadUnavailable &error) {
    passing = true;
    failure = error.what();
  } catch (const std::exception &error) {
    failure = error.what();
  }
  if (!alive) co_return;
  if (staged) {
    setStatus(UpdateStatus::ready(*staged));
    FHLog::info([&] {
      return "update: " + staged->version() + " (" + staged->build().description() + ") verified and staged";
    });
    // Tried at once, so an update staged at a suitable moment does not wait for the next poll.
    installIfQuietHour();
  } else if (passing) {
    // Not a refusal of the build: the same release is downloaded again at the next check.
    FHLog::info([&] { return "update: download of build " + release->build + " failed, trying again later: " + failure; });
    setStatus(UpdateStatus::unavailable());
  } else {
    // Remembering the build stops later checks from downloading it again in this process.
    refusedBuilds_.insert(release->build);
    lastRefusal_ = Refusal{release->build, release->version, failure};
    FHLog::error([&] { return "update: discarded build " + release->build + ": " + failure; });
    setStatus(UpdateStatus::refused(release->version, failure));
  }
}

void UpdateChecker::installIfQuietHour() {
  MainThreadCheck::require();
  if (!installer_ || status_.kind() != UpdateStatus::Kind::ready) return;
  // The setting and the context are asked for on each call, so a change counts from the next poll
  // on.
  const bool automatically = installsAutomatically();
  const auto context = installContext();
  const auto now = environment_.clock->now().time_since_epoch().count();
  // The clock counts in fractional seconds and Qt wants whole milliseconds: 1.2346 becomes 1234.6
  // and is rounded to 1235.
  const auto at = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(now * 1000.0)), Qt::UTC);
  if (UpdatePolicy::shouldInstallUnattended(at, environment_.timeZone(), automatically, context)) {
    install(*status_.staged(), true);
  }
}

void UpdateChecker::restartToUpdate() {
  MainThreadCheck::require();
  if (!installer_ || status_.kind() != UpdateStatus::Kind::ready) return;
  // Asks for neither the quiet hour nor the automatic setting, only whether the present context
  // allows a restart.
  if (UpdatePolicy::mayRestartToUpdate(installContext())) install(*status_.staged(), true);
}

void UpdateChecker::install(const StagedUpdate &staged, bool relaunch) {
  // Callers pass the update held by status_, so `staged` may no longer be valid once setStatus has
  // replaced it. The version is copied first, and every use of `staged` below comes before
  // setStatus.
  const std::string version = staged.version();
  try {
    installer_->install(staged);
  } catch (const UpdateRefusal &refusal) {
    refusedBuilds_.insert(staged.build());
    // Here the folder may be neither the old nor the new version, so the status asks for a
    // reinstall and no further check can begin.
    if (refusal.kind() == UpdateRefusal::Kind::installIncomplete) {
      setStatus(UpdateStatus::needsReinstall());
      FHLog::error([&] {
        return "update: install of " + version + " could not be finished or undone: " + refusal.text().value_or("");
      });
    } else {
      lastRefusal_ = Refusal{staged.build().description(), version, refusal.description()};
      setStatus(UpdateStatus::refused(version, refusal.description()));
      FHLog::error([&] { return "update: install of " + version + " abandoned: " + refusal.description(); });
    }
    return;
  } catch (const std::exception &error) {
    refusedBuilds_.insert(staged.build());
    lastRefusal_ = Refusal{staged.build().description(), version, error.what()};
    setStatus(UpdateStatus::refused(version, error.what()));
    FHLog::error([&] { return "update: install of " + version + " abandoned: " + std::string(error.what()); });
    return;
  }
  // Leaves ready before the relaunch, so neither the poll nor the quit handler can install the
  // same update again.
  setStatus(UpdateStatus::idle());
  FHLog::info([&] { return "update: installed " + version; });
  if (!relaunch) return;
  NoInstanceServer noServer;
  SingleInstanceGate &gate = instanceGate ? *instanceGate : noServer;
  auto executable = environment_.executable;
  if (executable.empty()) executable = std::filesystem::path(QCoreApplication::applicationFilePath().toStdString()).filename();
  if (const auto failure = installer_->relaunch(gate, executable)) {
    // The running program keeps serving (an unattended host must stay reachable) but its folder now
    // holds the new version: it checks and installs nothing more.
    setStatus(UpdateStatus::relaunchFailed(version, *failure));
    return;
  }
  // Reached only when relaunch reported no failure; quitting earlier could leave no instance
  // running.
  environment_.quit();
}

}  // namespace farhand
