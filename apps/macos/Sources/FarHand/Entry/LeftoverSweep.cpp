/*
 * Runs two sweeps in turn, first over the identity folder and then over the settings file's
 * folder, each with its own name test, and passes the names removed to report() for logging.
 */
#include "FarHand/Entry/LeftoverSweep.h"

#include <unistd.h>

#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Identity/LeftoverTemporaryFiles.h"

namespace farhand {

namespace {

void report(const std::filesystem::path &folder, const std::vector<std::string> &removed) {
  for (const auto &name : removed)
    FHLog::info([&] { return "app: removed the stale temporary file " + name + " from " + folder.string(); });
}

}  // namespace

void LeftoverSweep::run(const std::filesystem::path &identityFolder, const std::filesystem::path &settingsFile) {
  // The effective user is the one whose rights file access uses; both sweeps get the same id.
  const uid_t user = ::geteuid();
  report(identityFolder,
         LeftoverTemporaryFiles::sweep(identityFolder, &LeftoverTemporaryFiles::isSecureFileTemporary,
                                       LeftoverTemporaryFiles::Permissions::ownerOnly, user));
  // An empty path or one ending in a slash has no file name to match temporaries against, so the
  // settings sweep is skipped.
  if (settingsFile.has_filename()) {
    const std::string settingsName = settingsFile.filename().string();
    const auto settingsFolder = settingsFile.parent_path();
    report(settingsFolder, LeftoverTemporaryFiles::sweep(
                               settingsFolder,
                               [&](std::string_view name) {
                                 return LeftoverTemporaryFiles::isSettingsWriterTemporary(name, settingsName);
                               },
                               LeftoverTemporaryFiles::Permissions::any, user));
  }
}

}  // namespace farhand
