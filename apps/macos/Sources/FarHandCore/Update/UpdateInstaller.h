// Turns a release the feed announced into a verified application folder waiting on disk, and later
// puts it in place of the installed one and starts it.
//
// One per application, owned (shared) by the update checker; every field is fixed at construction.
// Work folders live under workRoot (defaultWorkRoot(): $XDG_DATA_HOME/<bundle identifier>/Updates),
// each download in its own owner-only folder named by a UUID holding "update.tar" (the archive),
// "mnt" (where it is unpacked) and, after success, only "Tamberlowen.app" (the staged bundle).
//
// prepare() runs its network part on the caller's (main) event loop and its digest, unpacking and
// staging check on a worker thread that touches no QObject; the main thread never blocks on the
// network, the digest or the disk. install() runs synchronously on the main thread: it re-checks the
// staged bundle, makes a fresh private clone of it and checks that, exchanges it with the installed
// folder atomically (renameat2 RENAME_EXCHANGE), verifies what is installed and puts the previous
// folder back when that fails. Across volumes (EXDEV, or EINVAL/ENOSYS where the file system cannot
// exchange) the verified clone is first copied into a hidden owner-only folder beside the install
// folder (".Tamberlowen.app.previous-" + UUID, same volume), verified there and exchanged from there;
// the previous folder is removed only once the installed copy verified. Every refusal is an
// UpdateRefusal; installIncomplete means the installed folder may not be the verified one.
#pragma once

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "FarHandCore/Update/AppRelease.h"
#include "FarHandCore/Update/BuildNumber.h"
#include "FarHandCore/Update/CodeSignature.h"
#include "FarHandCore/Update/StagedUpdate.h"
#include "FarHandCore/Update/UpdateSignaturePolicy.h"

namespace farhand {

class SingleInstanceGate;

// The system calls the installer makes, replaceable by tests.
struct UpdateInstallSteps {
  // renameat2 with RENAME_EXCHANGE: answers 0 or the error number.
  static int exchangeEntries(const std::filesystem::path &a, const std::filesystem::path &b);
  // posix_spawn with POSIX_SPAWN_SETSID, not waited for: none, or the reason it did not start.
  static std::optional<std::string> startDetached(const std::filesystem::path &program);

  // Exchanges two directory entries atomically; answers 0 or the error number.
  std::function<int(const std::filesystem::path &, const std::filesystem::path &)> exchange = exchangeEntries;
  // Runs between the exchange and the verification of the installed folder.
  std::function<void(const std::filesystem::path &installed)> afterExchange;
  // Starts the program detached in its own session; answers none or the reason it did not start.
  std::function<std::optional<std::string>(const std::filesystem::path &program)> start = startDetached;
};

class UpdateInstaller : public std::enable_shared_from_this<UpdateInstaller> {
 public:
  using Steps = UpdateInstallSteps;

  UpdateInstaller(std::string requirement, BuildNumber runningBuild, std::filesystem::path installURL,
                  std::shared_ptr<const CodeSignature> signature, std::filesystem::path workRoot = defaultWorkRoot(),
                  Steps steps = Steps());

  // $XDG_DATA_HOME (or ~/.local/share) / "com.quend.tamberlowen" / "Updates".
  static std::filesystem::path defaultWorkRoot();

  // Lets plain http on the loopback host through the source rule; tests only, never the application.
  void allowLoopbackForTests() { allowLoopback_ = true; }

  const std::filesystem::path &installURL() const { return installURL_; }
  const std::filesystem::path &workRoot() const { return workRoot_; }
  const UpdateSignaturePolicy &policy() const { return policy_; }
  // The build of the copy on disk now, when it is this application's and readable.
  std::optional<BuildNumber> installedBuild() const;
  // The greater of the running build and the installed one.
  BuildNumber buildFloor() const;

  // Downloads, verifies, unpacks and stages the release. Refuses with UpdateRefusal, fails with
  // DownloadUnavailable for a transfer that may succeed later, or passes a file-system error on. On
  // any failure after the download folder was made, that folder is removed.
  QCoro::Task<StagedUpdate> prepare(AppRelease release) const;

  // Checks the folder at `app` (already in `folder`) against the policy and floor and, when given,
  // the announcement. Blocks; any thread.
  StagedUpdate stage(const std::filesystem::path &app, const std::optional<BuildNumber> &floor, bool critical,
                     const std::optional<AppRelease> &announced) const;

  // Removes the staged update's download folder; never fails.
  void discard(const StagedUpdate &staged) const;

  // Replaces the installed folder with the staged one (see above). The staged folder is discarded
  // whatever happens. Main thread; blocks.
  void install(const StagedUpdate &staged) const;

  // Closes the single-instance server, starts the installed executable (`executable` relative to
  // the install folder) detached in its own session. Answers none when it started (the caller then
  // quits); otherwise logs "update: relaunch failed: " + the reason, reopens the server (logging
  // why when that fails) and answers the reason (the caller keeps running).
  std::optional<std::string> relaunch(SingleInstanceGate &gate, const std::filesystem::path &executable) const;

 private:
  SealedBundle sealCheck(const std::filesystem::path &app, const std::optional<BuildNumber> &floor) const;
  std::shared_ptr<const SealedBundle> freshCopy(const SealedBundle &staged, const BuildNumber &floor) const;
  // Exchanges the verified fresh copy with the installed folder; answers where the previous folder
  // now lies and the folder to remove once done.
  struct Exchanged {
    std::filesystem::path previous;
    std::filesystem::path holder;
  };
  Exchanged exchange(const SealedBundle &fresh, const BuildNumber &floor) const;
  void rollBack(const Exchanged &exchanged) const;

  std::filesystem::path installURL_;
  UpdateSignaturePolicy policy_;
  BuildNumber runningBuild_;
  std::filesystem::path workRoot_;
  std::shared_ptr<const CodeSignature> signature_;
  Steps steps_;
  bool allowLoopback_ = false;
};

}  // namespace farhand
