// The publisher's side of a release: packing a signed application folder into the archive the feed
// announces, and the release record that announces it. Used by fh-release and by tests; the
// application only reads archives (MountedDiskImage). Blocks its thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

struct ReleaseArchive {
  // Writes `archive` as a zstd-compressed pax tar holding the folder as "Tamberlowen.app/...":
  // folders, files and links with their permission bits, owner 0:0, the modification time 0.
  // Throws std::runtime_error with libarchive's text.
  static void write(const std::filesystem::path &app, const std::filesystem::path &archive);

  // The lower-case hexadecimal SHA-256 of a file and its size.
  struct Digest {
    std::string sha256;
    std::int64_t size = 0;
  };
  static Digest digest(const std::filesystem::path &file);

  // The release record the feed serves: version, build, minimumOS, url, sha256, size, notes,
  // publishedAt, critical.
  static nlohmann::json record(const std::string &version, const std::string &build, const std::string &minimumOS,
                               const std::string &url, const Digest &digest, std::int64_t publishedAt, bool critical,
                               const std::optional<std::string> &notes);

  // Sets "version" and "build" in the folder's Contents/Info.json,
  // keeping its other members.
  static void stamp(const std::filesystem::path &app, const std::string &version, const std::string &build);
};
