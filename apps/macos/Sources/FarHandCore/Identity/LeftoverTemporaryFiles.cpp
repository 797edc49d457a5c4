#include "FarHandCore/Identity/LeftoverTemporaryFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <system_error>

#include "FarHandCore/Identity/SecureFile.h"

bool LeftoverTemporaryFiles::isSecureFileTemporary(std::string_view name) {
  constexpr std::string_view marker = ".tmp-";
  constexpr std::size_t uuidLength = 36;
  if (name.size() < 1 + 1 + marker.size() + uuidLength || name.front() != '.') return false;
  const std::string_view target = name.substr(1, name.size() - 1 - marker.size() - uuidLength);
  return SecureFile::isTemporaryName(name, target);
}

bool LeftoverTemporaryFiles::isSettingsWriterTemporary(std::string_view name, std::string_view settingsFileName) {
  constexpr std::size_t suffixLength = 6;
  if (settingsFileName.empty() || name.size() != settingsFileName.size() + 1 + suffixLength) return false;
  if (!name.starts_with(settingsFileName) || name[settingsFileName.size()] != '.') return false;
  for (const char character : name.substr(settingsFileName.size() + 1))
    if (std::isalnum(static_cast<unsigned char>(character)) == 0) return false;
  return true;
}

std::optional<LeftoverTemporaryFiles::Entry> LeftoverTemporaryFiles::inspect(const std::filesystem::path &file) {
  struct stat status {};
  if (::lstat(file.c_str(), &status) != 0) return std::nullopt;
  return Entry{.isRegularFile = S_ISREG(status.st_mode),
               .owner = status.st_uid,
               .mode = status.st_mode & 07777,
               .modified = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
                   std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)))};
}

LeftoverTemporaryFiles::Judgement LeftoverTemporaryFiles::judge(const Entry &entry, Permissions permissions, uid_t user,
                                                                Clock::time_point now) {
  if (!entry.isRegularFile || entry.owner != user) return Judgement::notALeftover;
  if (permissions == Permissions::ownerOnly && (entry.mode & 077) != 0) return Judgement::notALeftover;
  return now - entry.modified > minimumAge ? Judgement::stale : Judgement::young;
}

std::vector<std::string> LeftoverTemporaryFiles::sweep(const std::filesystem::path &folder,
                                                       const NameRule &isTemporaryName, Permissions permissions,
                                                       uid_t user, Clock::time_point now) {
  std::vector<std::string> removed;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const auto name = entry->path().filename().string();
    if (!isTemporaryName(name)) continue;
    const auto seen = inspect(entry->path());
    if (seen && judge(*seen, permissions, user, now) == Judgement::stale && ::unlink(entry->path().c_str()) == 0)
      removed.push_back(name);
  }
  return removed;
}
