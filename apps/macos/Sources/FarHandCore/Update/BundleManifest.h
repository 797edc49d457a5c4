// The sealed list of an application folder's entries, and the rules that make and compare it.
//
// Every entry below the folder is listed (the folder itself is not): regular files with their
// permission bits, size and SHA-256; folders with their permission bits; symbolic links with their
// target text, never followed. Only the signature files themselves (the fixed names below, in
// Contents/) are left out. A folder holding a set-user-ID, set-group-ID or sticky bit, a device
// node, a FIFO, a socket, a regular file with a second hard link, or a link whose target is
// absolute or that leads out of the folder when resolved (through the other links of the folder,
// see ContainedLink) cannot be listed: scan() answers the status and the entry's path.
//
// The manifest's bytes are JSON ({"format": 1, "entries": [...]}); what is signed is those exact
// bytes, so the text form only has to round-trip through parse(). Stateless; any thread; scan()
// reads the whole tree and blocks its thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "FarHandCore/Update/CodeSignatureStatus.h"

struct BundleManifestEntry {
  enum class Type { file, folder, link };

  // Relative to the folder, parts joined by "/".
  std::string path;
  Type type = Type::file;
  // Permission bits (0777 at most); 0 for links.
  std::uint32_t mode = 0;
  // Bytes of a file; the target text's length for a link; 0 for a folder.
  std::uint64_t size = 0;
  // Lower-case hexadecimal SHA-256 of a file's contents; empty otherwise.
  std::string sha256;
  // A link's target text; empty otherwise.
  std::string target;

  friend bool operator==(const BundleManifestEntry &, const BundleManifestEntry &) = default;
};

struct BundleManifestProblem {
  CodeSignatureStatus status;
  // The entry's path relative to the folder ("" for the folder itself).
  std::string path;

  friend bool operator==(const BundleManifestProblem &, const BundleManifestProblem &) = default;
};

class BundleManifest {
 public:
  using Entries = std::vector<BundleManifestEntry>;

  // The signature files, relative to the application folder.
  static constexpr const char *manifestFile = "Contents/Signature.manifest";
  static constexpr const char *publisherFile = "Contents/Signature.publisher";
  static constexpr const char *notaryFile = "Contents/Signature.notary";
  static bool isSignatureFile(std::string_view relativePath);

  // The entries of the folder sorted by path (byte order), or the first problem met. A folder that
  // cannot be read answers entryMissing for its path.
  static std::variant<Entries, BundleManifestProblem> scan(const std::filesystem::path &bundle);

  static std::string serialize(const Entries &entries);
  // The entries of manifest bytes, or none when they are not a well-formed manifest (unknown
  // format, a member of the wrong type, a path that is absolute or has "." or ".." parts, entries
  // not sorted or repeated).
  static std::optional<Entries> parse(std::string_view bytes);

  // The first difference between what was sealed and what is there, in path order: entryAdded,
  // entryMissing or entryChanged with the entry's path; none when they are equal.
  static std::optional<BundleManifestProblem> compare(const Entries &sealed, const Entries &actual);

  // The lower-case hexadecimal SHA-256 of bytes.
  static std::string sha256(std::string_view bytes);
};
