/*
 * Downloads a release into its own private folder, verifies and stages it, and later swaps it with
 * the installed bundle, undoing the swap when the result fails verification. prepare() yields the
 * StagedUpdate that install() takes; install() rechecks it, then runs freshCopy(), exchange() and,
 * after a rejection, rollBack(). relaunch() is a separate step for the caller once install() has
 * returned. Failures in prepare() and install() travel as exceptions, and work folders are removed
 * on the way out, except the one holding the previous app after a failed rollback.
 */
#include "FarHandCore/Update/UpdateInstaller.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <qcoro/qcorofuture.h>

#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Update/BoundedDownload.h"
#include "FarHandCore/Update/MountedDiskImage.h"
#include "FarHandCore/Update/PrivateDirectory.h"
#include "FarHandCore/Update/SingleInstanceGate.h"
#include "FarHandCore/Update/StagingTree.h"
#include "FarHandCore/Update/UpdateRefusal.h"
#include "FarHandCore/Update/UpdateTrust.h"
#include "FarHandCore/Update/UpdateVerifier.h"

// Passed to posix_spawn so that the relaunched program inherits this process's environment; POSIX
// leaves the declaration to the program.
extern char **environ;

namespace farhand {

namespace fs = std::filesystem;

namespace {

// Drops file-system errors, so a failed cleanup inside a catch block cannot replace the exception
// being rethrown.
void removeQuietly(const fs::path &path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

std::string upperUUID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(); }

// What the worker of a preparation hands back to the main thread: the staged update or the error.
struct PreparedOnWorker {
  // Exactly one of the two is set, so prepare() may dereference staged once it has found error
  // null.
  std::optional<StagedUpdate> staged;
  std::exception_ptr error;
};

}  // namespace

UpdateInstaller::UpdateInstaller(std::string requirement, BuildNumber runningBuild, fs::path installURL,
                                 std::shared_ptr<const CodeSignature> signature, fs::path workRoot, Steps steps)
    : installURL_(std::move(installURL)),
      policy_(UpdateSignaturePolicy::forPublisher(std::move(requirement))),
      runningBuild_(std::move(runningBuild)),
      workRoot_(std::move(workRoot)),
      signature_(std::move(signature)),
      steps_(std::move(steps)) {}

fs::path UpdateInstaller::defaultWorkRoot() {
  const char *dataHome = std::getenv("XDG_DATA_HOME");
  fs::path base;
  // A relative or empty value is ignored: "/srv/data" becomes the base, while "data" falls through
  // to the folder under HOME.
  if (dataHome && *dataHome && fs::path(dataHome).is_absolute()) {
    base = dataHome;
  } else {
    const char *home = std::getenv("HOME");
    base = fs::path(home ? home : "") / ".local" / "share";
  }
  return base / UpdateTrust::bundleIdentifier / "Updates";
}

std::optional<BuildNumber> UpdateInstaller::installedBuild() const { return UpdateVerifier::installedBuild(installURL_); }

// runningBuild_ is always in the list, which the dereference relies on. The copy on disk may be
// newer than this process: running 120 with 125 installed gives 125.
BuildNumber UpdateInstaller::buildFloor() const { return *BuildNumber::floor({runningBuild_, installedBuild()}); }

QCoro::Task<StagedUpdate> UpdateInstaller::prepare(AppRelease release) const {
  // Keeps the installer alive across the suspensions below, and requires that a shared_ptr already
  // owns it.
  auto self = shared_from_this();
  const auto floor = buildFloor();
  const QUrl source = UpdateTrust::requireSecureSource(release.url, allowLoopback_);
  UpdateTrust::requireAcceptableSize(release.size);
  UpdateTrust::requireNewer(release.build, floor);
  // The data folder that holds ours must exist and be writable by no one else.
  PrivateDirectory::requireOwned(workRoot_.parent_path().parent_path(), PrivateDirectory::Access::parentFolder);
  // The checks above throw before anything exists on disk; from here on, every failure path has to
  // remove this folder.
  const auto folder = PrivateDirectory::create(workRoot_);
  const auto archive = folder / "update.tar";

  try {
    co_await BoundedDownload(UpdateTrust::downloadLimit(release.size), allowLoopback_).fetch(source, archive);
  } catch (...) {
    removeQuietly(folder);
    throw;
  }

  // Digest, unpacking and the staging check on a worker: nothing here touches a QObject.
  QFuture<PreparedOnWorker> work = QtConcurrent::run([self, folder, archive, release, floor]() -> PreparedOnWorker {
    // The lambda holds copies of all it uses, self included, so it does not depend on the
    // coroutine frame while it runs.
    try {
      // Digest and size are checked before unpacking, so an archive that differs from the
      // announcement never reaches the unpacking step.
      UpdateVerifier::verifyDownload(archive, release.sha256, release.size);
      const auto image = MountedDiskImage::attach(archive, folder / "mnt");
      // Runs on success and failure alike. On success it must follow the rename, or the bundle
      // would be deleted together with "mnt".
      const auto endOfPreparation = [&] {
        image.detach();
        removeQuietly(folder / "mnt");
        removeQuietly(archive);
      };
      try {
        // The staged folder is the unpacked one moved beside the archive (same private folder), so
        // the bytes checked are the bytes later cloned and installed.
        const auto staged = folder / UpdateTrust::appName;
        fs::rename(image.bundledApp(), staged);
        auto result = self->stage(staged, floor, release.critical, release);
        endOfPreparation();
        return PreparedOnWorker{std::move(result), nullptr};
      } catch (...) {
        endOfPreparation();
        throw;
      }
    } catch (...) {
      // The exception is carried back as a value, so prepare() rethrows it on its own side with
      // its original type, such as UpdateRefusal.
      removeQuietly(folder);
      return PreparedOnWorker{std::nullopt, std::current_exception()};
    }
  });
  const PreparedOnWorker prepared = co_await work;
  if (prepared.error) std::rethrow_exception(prepared.error);
  co_return *prepared.staged;
}

StagedUpdate UpdateInstaller::stage(const fs::path &app, const std::optional<BuildNumber> &floor, bool critical,
                                    const std::optional<AppRelease> &announced) const {
  // Version and build are taken from the checked bundle, not from the feed, and only then compared
  // with the announcement; without one, that comparison is skipped.
  const auto identity = UpdateVerifier::check(*signature_, app, policy_, floor);
  auto sealed = std::make_shared<const SealedBundle>(app, identity.version, identity.build);
  if (announced) UpdateVerifier::requireAnnounced(*sealed, *announced);
  return StagedUpdate(std::move(sealed), critical);
}

// Deletes the parent of the bundle, not just the bundle, so a staged app must lie in a folder that
// holds nothing else worth keeping.
void UpdateInstaller::discard(const StagedUpdate &staged) const { removeQuietly(staged.appURL().parent_path()); }

SealedBundle UpdateInstaller::sealCheck(const fs::path &app, const std::optional<BuildNumber> &floor) const {
  const auto identity = UpdateVerifier::check(*signature_, app, policy_, floor);
  return SealedBundle(app, identity.version, identity.build);
}

std::shared_ptr<const SealedBundle> UpdateInstaller::freshCopy(const SealedBundle &staged, const BuildNumber &floor) const {
  // A file with a second hard link could be changed through its other name after the check, so
  // links are counted on the source and again on the clone.
  StagingTree::requireSingleLinks(staged.url());
  const auto folder = PrivateDirectory::create(workRoot_);
  const auto copy = folder / UpdateTrust::appName;
  try {
    StagingTree::clone(staged.url(), copy);
    StagingTree::requireSingleLinks(copy);
    const auto identity = UpdateVerifier::check(*signature_, copy, policy_, floor);
    auto sealed = std::make_shared<const SealedBundle>(copy, identity.version, identity.build);
    // Ties the clone to the bundle that was staged: passing the policy alone would also admit a
    // different valid release. The caller takes over removal of the clone's folder.
    UpdateVerifier::requireSameRelease(*sealed, staged);
    return sealed;
  } catch (...) {
    removeQuietly(folder);
    throw;
  }
}

UpdateInstaller::Exchanged UpdateInstaller::exchange(const SealedBundle &fresh, const BuildNumber &floor) const {
  const int error = steps_.exchange(fresh.url(), installURL_);
  // After the swap the two paths have traded contents: fresh.url() now holds the previous app, and
  // its folder doubles as the holder.
  if (error == 0) return {fresh.url(), fresh.url().parent_path()};
  // Only these three errors lead to the second route; any other, such as EACCES, ends the attempt
  // with the installed app untouched.
  if (error != EXDEV && error != EINVAL && error != ENOSYS) throw UpdateRefusal::installFailed(std::strerror(error));

  // Another volume, or a file system that cannot exchange across these two places: bring the
  // verified copy beside the install folder first, verify it there, then exchange on one volume.
  const auto holder = installURL_.parent_path() / (".Tamberlowen.app.previous-" + upperUUID());
  // mkdir fails if the name already exists, so a folder made by someone else is never adopted.
  if (::mkdir(holder.c_str(), 0700) != 0) {
    throw UpdateRefusal::installFailed("could not make " + holder.string() + ": " + std::strerror(errno));
  }
  const auto incoming = holder / UpdateTrust::appName;
  try {
    StagingTree::clone(fresh.url(), incoming);
    StagingTree::requireSingleLinks(incoming);
    UpdateVerifier::requireSameRelease(sealCheck(incoming, floor), fresh);
    if (const int again = steps_.exchange(incoming, installURL_); again != 0) {
      throw UpdateRefusal::installFailed(std::strerror(again));
    }
  } catch (...) {
    // Until the second exchange succeeds the holder contains only the incoming copy, so deleting
    // it cannot lose the installed app.
    removeQuietly(holder);
    throw;
  }
  return {incoming, holder};
}

void UpdateInstaller::rollBack(const Exchanged &exchanged) const {
  try {
    // The previous app is verified before it goes back. No floor is given, because its build need
    // not be above the one buildFloor() answered.
    sealCheck(exchanged.previous, std::nullopt);
  } catch (const std::exception &error) {
    throw UpdateRefusal::installIncomplete(std::string("the previous app failed verification: ") + error.what());
  }
  // The same swap in reverse: the rejected copy lands at exchanged.previous, where removing the
  // holder later disposes of it.
  if (const int error = steps_.exchange(exchanged.previous, installURL_); error != 0) {
    throw UpdateRefusal::installIncomplete(std::string("the previous app could not be restored: ") +
                                           std::strerror(error));
  }
  try {
    sealCheck(installURL_, std::nullopt);
  } catch (const std::exception &error) {
    throw UpdateRefusal::installIncomplete(std::string("the restored app failed verification: ") + error.what());
  }
}

void UpdateInstaller::install(const StagedUpdate &staged) const {
  if (installURL_.extension() != ".app") {
    discard(staged);
    throw UpdateRefusal::notAnAppBundle();
  }
  // Computed afresh rather than kept from prepare(), since the installed copy may have been
  // replaced while the update waited.
  const auto floor = buildFloor();
  std::shared_ptr<const SealedBundle> fresh;
  try {
    UpdateVerifier::recheck(*signature_, *staged.sealed(), policy_, floor);
    fresh = freshCopy(*staged.sealed(), floor);
  } catch (...) {
    discard(staged);
    throw;
  }
  const auto freshFolder = fresh->url().parent_path();

  Exchanged exchanged;
  try {
    exchanged = exchange(*fresh, floor);
  } catch (...) {
    removeQuietly(freshFolder);
    discard(staged);
    throw;
  }

  std::string rejection;
  // The failure is kept as text so that the rollback runs outside this handler and the reason can
  // still be reported after it.
  try {
    if (steps_.afterExchange) steps_.afterExchange(installURL_);
    UpdateVerifier::requireSameRelease(sealCheck(installURL_, floor), *fresh);
  } catch (const std::exception &error) {
    rejection = error.what();
  }
  if (rejection.empty()) {
    // After a direct exchange holder and freshFolder are the same path, and the second removal
    // finds nothing, which is no error. After the cross-volume route they are two folders.
    removeQuietly(exchanged.holder);
    removeQuietly(freshFolder);
    discard(staged);
    return;
  }
  try {
    rollBack(exchanged);
  } catch (const UpdateRefusal &incomplete) {
    FHLog::error([&] {
      return "update: " + incomplete.description() + "; the previous app is kept at " + exchanged.previous.string();
    });
    // When both paths are equal, this folder contains the previous app, possibly the only good
    // copy left, so it must stay.
    if (exchanged.holder != freshFolder) removeQuietly(freshFolder);
    discard(staged);
    throw;
  }
  removeQuietly(exchanged.holder);
  removeQuietly(freshFolder);
  discard(staged);
  throw UpdateRefusal::installedCopyRejected(rejection);
}

std::optional<std::string> UpdateInstaller::relaunch(SingleInstanceGate &gate, const fs::path &executable) const {
  // Closed before the start, or the new process could find this one still serving and take itself
  // for a second instance.
  gate.closeInstanceServer();
  auto failure = steps_.start(installURL_ / executable);
  if (!failure) return std::nullopt;
  FHLog::error([&] { return "update: relaunch failed: " + *failure; });
  // A failed reopening is only logged; the caller still receives the reason the start failed.
  if (const auto notReopened = gate.reopenInstanceServer()) {
    FHLog::error([&] { return "update: this copy runs on without being the single instance: " + *notReopened; });
  }
  return failure;
}

int UpdateInstallSteps::exchangeEntries(const fs::path &a, const fs::path &b) {
  // Both entries must exist. The swap is one step, so the install path is never missing, even if
  // the process dies around it.
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

std::optional<std::string> UpdateInstallSteps::startDetached(const fs::path &program) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  const std::string path = program.string();
  // The argument list is the program path and the closing null. posix_spawn takes non-const
  // pointers but does not modify the strings, hence the cast.
  char *const arguments[] = {const_cast<char *>(path.c_str()), nullptr};
  pid_t child = 0;
  const int error = ::posix_spawn(&child, path.c_str(), nullptr, &attributes, arguments, environ);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (error != 0) return std::string(std::strerror(error));
  return std::nullopt;
}

}  // namespace farhand
