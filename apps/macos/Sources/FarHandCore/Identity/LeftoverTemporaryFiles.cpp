/*
 * Recognises temporary files of interrupted writes by name, then judges them by type, owner,
 * permissions, lock and age. sweep() hands StaleEntrySweep three callbacks: one accepts names, one
 * picks the entries whose lock is tried, and one asks judge() for the verdict. The two name tests
 * look at text only and never at the disk.
 */
#include "FarHandCore/Identity/LeftoverTemporaryFiles.h"

#include <cctype>

#include "FarHandCore/Identity/SecureFile.h"

bool LeftoverTemporaryFiles::isSecureFileTemporary(std::string_view name) {
  constexpr std::string_view marker = ".tmp-";
  constexpr std::size_t uuidLength = 36;
  // The shortest match has 43 characters: a dot, one character of target name, 5 of marker and 36
  // of UUID. Checking this first also keeps the unsigned subtraction below from wrapping.
  if (name.size() < 1 + 1 + marker.size() + uuidLength || name.front() != '.') return false;
  // Cuts the target out by length alone: for 43 characters, 43 - 1 - 5 - 36 leaves a name of one.
  // SecureFile then decides whether the whole name fits that target.
  const std::string_view target = name.substr(1, name.size() - 1 - marker.size() - uuidLength);
  return SecureFile::isTemporaryName(name, target);
}

bool LeftoverTemporaryFiles::isSettingsWriterTemporary(std::string_view name, std::string_view settingsFileName) {
  constexpr std::size_t suffixLength = 6;
  // For "app.conf" (8 characters) only names of 8 + 1 + 6 = 15 pass, so the index of the dot below
  // is in range.
  if (settingsFileName.empty() || name.size() != settingsFileName.size() + 1 + suffixLength) return false;
  if (!name.starts_with(settingsFileName) || name[settingsFileName.size()] != '.') return false;
  for (const char character : name.substr(settingsFileName.size() + 1))
    if (std::isalnum(static_cast<unsigned char>(character)) == 0) return false;
  return true;
}

namespace {

LeftoverTemporaryFiles::Entry entryOf(const StaleEntrySweep::Entry &seen) {
  return {.isRegularFile = seen.isRegularFile,
          .owner = seen.owner,
          .mode = seen.mode,
          .modified = seen.modified,
          .writerLock = seen.lock};
}

}  // namespace

std::optional<LeftoverTemporaryFiles::Entry> LeftoverTemporaryFiles::inspect(const std::filesystem::path &file) {
  const auto seen = StaleEntrySweep::inspect(file);
  if (!seen) return std::nullopt;
  return entryOf(*seen);
}

LeftoverTemporaryFiles::Judgement LeftoverTemporaryFiles::judge(const Entry &entry, Permissions permissions, uid_t user,
                                                                Clock::time_point now) {
  if (!entry.isRegularFile || entry.owner != user) return Judgement::notALeftover;
  // 077 masks the group and other bits: 0640 leaves 040 and is refused, 0600 leaves 0 and passes.
  if (permissions == Permissions::ownerOnly && (entry.mode & 077) != 0) return Judgement::notALeftover;
  // Comes before the age test, so a long-running write keeps its file.
  if (entry.writerLock == WriterLock::held) return Judgement::young;
  // The writer makes its file 0600 only once it holds the lock; before that a free lock says nothing.
  if (entry.writerLock == WriterLock::free && entry.mode == SecureFile::fileMode) return Judgement::stale;
  // Exactly one minute still counts as young, and so does a modification time in the future, whose
  // difference is negative.
  return now - entry.modified > minimumAge ? Judgement::stale : Judgement::young;
}

std::vector<std::string> LeftoverTemporaryFiles::sweep(const std::filesystem::path &folder,
                                                       const NameRule &isTemporaryName, Permissions permissions,
                                                       uid_t user, Clock::time_point now) {
  return StaleEntrySweep::sweep(
      folder,
      {.acceptsName = isTemporaryName,
       // Only a 0600 SecureFile temporary file is tried: before that its writer may not hold the
       // lock yet, and taking it first would fail the write.
       .triesLock =
           [](std::string_view name, const StaleEntrySweep::Entry &seen) {
             return seen.isRegularFile && seen.mode == SecureFile::fileMode && isSecureFileTemporary(name);
           },
       .isStale = [&](const StaleEntrySweep::Entry &seen) {
         return judge(entryOf(seen), permissions, user, now) == Judgement::stale;
       }});
}
