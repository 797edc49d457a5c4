// Where the running program lives, and whether that place is an installed application bundle.
//
// An installed bundle is a folder whose name ends in ".app" holding the executable at its top level
// and the signed information in Contents/Info.json:
//
//   {"identifier": "com.quend.tamberlowen", "version": "0.1.0", "build": "1"}
//
// (build script writes it; see scripts/install.sh). Any other place (the build tree, a copied
// executable) is a development run. Launch at login, the desktop notification and self-update are
// offered only from an installed bundle. Immutable value; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace farhand::platform {

struct BundleInfo {
  std::string identifier;
  std::string version;
  std::string build;

  bool operator==(const BundleInfo &) const = default;
};

class BundleLocation {
 public:
  static constexpr const char *bundleIdentifier = "com.quend.tamberlowen";
  static constexpr const char *infoPath = "Contents/Info.json";

  // The running program, located through /proc/self/exe (links resolved).
  static BundleLocation running();
  // A program whose executable is `executable`.
  static BundleLocation forExecutable(const std::filesystem::path &executable);

  const std::filesystem::path &executable() const { return executable_; }
  // The folder holding the executable.
  std::filesystem::path folder() const { return executable_.parent_path(); }
  // The bundle's signed information; none when the folder is not a bundle or the file is missing,
  // unreadable, not a JSON object of three non-empty strings, or names another identifier.
  const std::optional<BundleInfo> &info() const { return info_; }
  // The folder ends in ".app" and carries our signed information.
  bool isInstalledBundle() const { return info_.has_value(); }

  // The version and build this copy reports: the bundle's when installed, else the values compiled
  // into this build.
  std::string version() const;
  std::string build() const;
  static std::string compiledVersion();
  static std::string compiledBuild();

  // Reads an information file; none for anything but the form above.
  static std::optional<BundleInfo> readInfo(const std::filesystem::path &file);

 private:
  explicit BundleLocation(std::filesystem::path executable);

  std::filesystem::path executable_;
  std::optional<BundleInfo> info_;
};

}  // namespace farhand::platform
