/*
 * Describes a folder tree as a sorted list of entries, turns that list into JSON and back, and
 * finds the first difference between two lists. scan() opens the top folder and walk() descends
 * from it through open descriptors, hashing files and judging links, until it is done or meets a
 * problem. parse() accepts only the strictly sorted order that scan() produces, because compare()
 * steps through both lists side by side and depends on it. A new entry field has to be added to
 * walk(), serialize() and parse() together.
 */
#include "FarHandCore/Update/BundleManifest.h"

#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "FarHandCore/Update/ContainedLink.h"

namespace {

using Entries = BundleManifest::Entries;

// Owns a descriptor and closes it on every way out of a scope. Copying is deleted because two
// owners would close the same number twice; a negative value stands for a failed open and is left
// alone.
struct Descriptor {
  int fd = -1;
  explicit Descriptor(int value) : fd(value) {}
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

std::string hex(const unsigned char *bytes, std::size_t length) {
  std::string text;
  text.reserve(length * 2);
  for (std::size_t i = 0; i < length; ++i) {
    // Room for two digits and the terminating zero. The padding writes 10 as "0a", so a SHA-256
    // always takes 64 characters.
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

// The digest of an open regular file, read in blocks; none when reading fails.
std::optional<std::string> fileDigest(int fd) {
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  // One block of 1 MiB is reused, so memory use does not grow with the file.
  std::vector<unsigned char> block(1 << 20);
  while (true) {
    const auto count = ::read(fd, block.data(), block.size());
    if (count < 0) {
      // A read interrupted by a signal before any data arrived can simply be repeated.
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (count == 0) break;
    crypto_hash_sha256_update(&state, block.data(), static_cast<unsigned long long>(count));
  }
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&state, digest.data());
  return hex(digest.data(), digest.size());
}

// These words are part of the manifest format and parse() tests for the same ones, so both must
// change together.
const char *typeName(BundleManifestEntry::Type type) {
  switch (type) {
    case BundleManifestEntry::Type::file:
      return "file";
    case BundleManifestEntry::Type::folder:
      return "folder";
    case BundleManifestEntry::Type::link:
      return "link";
  }
  return "file";
}

// Walks one folder (already open) of the bundle open at `topFd` and appends its entries; answers
// the first problem. A link is judged by where it resolves in the bundle, not by its text alone.
std::optional<BundleManifestProblem> walk(int topFd, int folderFd, const std::string &prefix, Entries &out) {
  // closedir() closes the descriptor handed to fdopendir(), while folderFd is still needed for the
  // entries below, so the listing works on a duplicate. The two share one read position: listing
  // the same open folder again would need a rewind.
  const int listFd = ::dup(folderFd);
  if (listFd < 0) return BundleManifestProblem{CodeSignatureStatus::entryMissing, prefix};
  DIR *dir = ::fdopendir(listFd);
  if (!dir) {
    ::close(listFd);
    return BundleManifestProblem{CodeSignatureStatus::entryMissing, prefix};
  }
  std::vector<std::string> names;
  while (const dirent *item = ::readdir(dir)) {
    const std::string name = item->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  // readdir() promises no order; sorting makes the first problem reported the same on each run.
  std::sort(names.begin(), names.end());

  for (const auto &name : names) {
    const std::string path = prefix.empty() ? name : prefix + "/" + name;
    // The signature files are made from the finished list, so listing them would change the very
    // bytes they cover.
    if (BundleManifest::isSignatureFile(path)) continue;
    struct stat status {};
    if (::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      return BundleManifestProblem{CodeSignatureStatus::entryMissing, path};
    }
    // These bits lie outside the 0777 mask applied below, so without this refusal they would
    // vanish from the list unnoticed.
    if (status.st_mode & (S_ISUID | S_ISGID | S_ISVTX)) return BundleManifestProblem{CodeSignatureStatus::unsafeEntry, path};
    BundleManifestEntry entry;
    entry.path = path;
    if (S_ISREG(status.st_mode)) {
      // A second name, possibly outside the folder, could be used to change the contents later.
      if (status.st_nlink > 1) return BundleManifestProblem{CodeSignatureStatus::hardLink, path};
      Descriptor file(::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      // The name may have been given to another file between the look and the open. Matching inode
      // and device numbers show that the opened file is the one examined, and mode and size are
      // then taken from the descriptor, not the name.
      struct stat opened {};
      if (file.fd < 0 || ::fstat(file.fd, &opened) != 0 || opened.st_ino != status.st_ino ||
          opened.st_dev != status.st_dev) {
        return BundleManifestProblem{CodeSignatureStatus::entryChanged, path};
      }
      const auto digest = fileDigest(file.fd);
      if (!digest) return BundleManifestProblem{CodeSignatureStatus::entryChanged, path};
      entry.type = BundleManifestEntry::Type::file;
      entry.mode = opened.st_mode & 0777;
      entry.size = static_cast<std::uint64_t>(opened.st_size);
      entry.sha256 = *digest;
      out.push_back(std::move(entry));
    } else if (S_ISDIR(status.st_mode)) {
      Descriptor child(::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (child.fd < 0) return BundleManifestProblem{CodeSignatureStatus::entryMissing, path};
      entry.type = BundleManifestEntry::Type::folder;
      entry.mode = status.st_mode & 0777;
      out.push_back(std::move(entry));
      if (auto problem = walk(topFd, child.fd, path, out)) return problem;
    } else if (S_ISLNK(status.st_mode)) {
      // readlinkat() cuts a long target without an error, so the buffer is larger than the
      // reported size and a full one counts as a change. For a size of 5 the buffer holds 7: a
      // length of 6 passes, 7 is refused.
      std::vector<char> target(static_cast<std::size_t>(status.st_size) + 2);
      const auto length = ::readlinkat(folderFd, name.c_str(), target.data(), target.size());
      if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
        return BundleManifestProblem{CodeSignatureStatus::entryChanged, path};
      }
      entry.type = BundleManifestEntry::Type::link;
      entry.target.assign(target.data(), static_cast<std::size_t>(length));
      entry.size = entry.target.size();
      if (!linkStaysInside(path, entry.target) || !linkResolvesInside(topFd, path)) {
        return BundleManifestProblem{CodeSignatureStatus::unsafeLink, path};
      }
      out.push_back(std::move(entry));
    } else {
      return BundleManifestProblem{CodeSignatureStatus::unsafeEntry, path};
    }
  }
  return std::nullopt;
}

bool cleanRelative(const std::string &path) {
  // Splits on "/" and checks each part, so "a//b" fails on its empty part and "a/../b" on the
  // second. For the last part the end is the text's size, which moves start past it and ends the
  // loop.
  if (path.empty() || path.front() == '/' || path.back() == '/') return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = std::min(path.find('/', start), path.size());
    const auto part = std::string_view(path).substr(start, end - start);
    // A JSON string may contain a zero character, which would cut the path short in a system call.
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

bool BundleManifest::isSignatureFile(std::string_view relativePath) {
  // The whole relative path must match, so a file named Signature.notary in any other folder is
  // listed like the rest.
  return relativePath == manifestFile || relativePath == publisherFile || relativePath == notaryFile;
}

std::variant<Entries, BundleManifestProblem> BundleManifest::scan(const std::filesystem::path &bundle) {
  // If the bundle path is itself a link, the open fails and the answer is entryMissing with an
  // empty path.
  Descriptor top(::open(bundle.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (top.fd < 0) return BundleManifestProblem{CodeSignatureStatus::entryMissing, ""};
  Entries entries;
  if (auto problem = walk(top.fd, top.fd, "", entries)) return *problem;
  // The walk's order is not the byte order of full paths. With a folder "a" holding "b" beside a
  // file "a.txt", it yields a, a/b, a.txt, but "." sorts before "/", so the list must become a,
  // a.txt, a/b.
  std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.path < b.path; });
  return entries;
}

std::string BundleManifest::serialize(const Entries &entries) {
  auto list = nlohmann::json::array();
  for (const auto &entry : entries) {
    nlohmann::json item = {{"path", entry.path}, {"type", typeName(entry.type)}};
    switch (entry.type) {
      case BundleManifestEntry::Type::file:
        item["mode"] = entry.mode;
        item["size"] = entry.size;
        item["sha256"] = entry.sha256;
        break;
      case BundleManifestEntry::Type::folder:
        item["mode"] = entry.mode;
        break;
      case BundleManifestEntry::Type::link:
        // The size is left out because parse() takes it from the target's length, as walk() does,
        // so a link still compares equal after a round trip.
        item["target"] = entry.target;
        break;
    }
    list.push_back(std::move(item));
  }
  return nlohmann::json{{"format", 1}, {"entries", std::move(list)}}.dump(1) + "\n";
}

std::optional<Entries> BundleManifest::parse(std::string_view bytes) {
  const auto document = nlohmann::json::parse(bytes, nullptr, false);
  // A missing format reads as null, which differs from 1 and is refused like an unknown one.
  if (!document.is_object() || document.value("format", nlohmann::json()) != 1) return std::nullopt;
  const auto list = document.find("entries");
  if (list == document.end() || !list->is_array()) return std::nullopt;
  Entries entries;
  for (const auto &item : *list) {
    if (!item.is_object()) return std::nullopt;
    const auto path = item.find("path");
    const auto type = item.find("type");
    if (path == item.end() || !path->is_string() || type == item.end() || !type->is_string()) return std::nullopt;
    BundleManifestEntry entry;
    entry.path = path->get<std::string>();
    if (!cleanRelative(entry.path) || isSignatureFile(entry.path)) return std::nullopt;
    // Strictly ascending order also rules out repeated paths, which would throw the paired steps
    // of compare() out of line.
    if (!entries.empty() && !(entries.back().path < entry.path)) return std::nullopt;
    const auto mode = [&]() -> std::optional<std::uint32_t> {
      const auto found = item.find("mode");
      // JSON carries the mode in decimal: 0755 is 493 and the highest accepted value is 511.
      // Negative and fractional numbers are not unsigned and are refused.
      if (found == item.end() || !found->is_number_unsigned() || found->get<std::uint64_t>() > 0777) return std::nullopt;
      return found->get<std::uint32_t>();
    };
    const auto text = *type;
    if (text == "file") {
      const auto size = item.find("size");
      const auto digest = item.find("sha256");
      const auto bits = mode();
      if (!bits || size == item.end() || !size->is_number_unsigned() || digest == item.end() || !digest->is_string()) {
        return std::nullopt;
      }
      entry.type = BundleManifestEntry::Type::file;
      entry.mode = *bits;
      entry.size = size->get<std::uint64_t>();
      entry.sha256 = digest->get<std::string>();
    } else if (text == "folder") {
      const auto bits = mode();
      if (!bits) return std::nullopt;
      entry.type = BundleManifestEntry::Type::folder;
      entry.mode = *bits;
    } else if (text == "link") {
      const auto target = item.find("target");
      if (target == item.end() || !target->is_string()) return std::nullopt;
      entry.type = BundleManifestEntry::Type::link;
      entry.target = target->get<std::string>();
      entry.size = entry.target.size();
    } else {
      return std::nullopt;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::optional<BundleManifestProblem> BundleManifest::compare(const Entries &sealed, const Entries &actual) {
  auto s = sealed.begin();
  auto a = actual.begin();
  while (s != sealed.end() || a != actual.end()) {
    // The smaller path is the one the other list lacks. With a, c sealed and a, b, c present, the
    // first pair matches, then b comes before c and is reported as added. A renamed file is
    // reported under whichever of its two names sorts first.
    if (s == sealed.end() || (a != actual.end() && a->path < s->path)) {
      return BundleManifestProblem{CodeSignatureStatus::entryAdded, a->path};
    }
    if (a == actual.end() || s->path < a->path) return BundleManifestProblem{CodeSignatureStatus::entryMissing, s->path};
    // Every field takes part, so a change of permission bits alone is enough.
    if (!(*s == *a)) return BundleManifestProblem{CodeSignatureStatus::entryChanged, s->path};
    ++s;
    ++a;
  }
  return std::nullopt;
}

std::string BundleManifest::sha256(std::string_view bytes) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
  return hex(digest.data(), digest.size());
}
