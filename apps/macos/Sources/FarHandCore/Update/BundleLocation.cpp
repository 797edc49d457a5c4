/*
 * Locates an executable and reads the bundle information beside it once, at construction. Both
 * factories end in the private constructor, which fills info_ only when the folder ends in ".app"
 * and readInfo() accepts the file. The version and build reported later rest on that one result,
 * so a later change on disk is not seen by an existing object.
 */
#include "FarHandCore/Update/BundleLocation.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#ifndef TAMBERLOWEN_VERSION
#define TAMBERLOWEN_VERSION "0.0.0"
#endif
#ifndef TAMBERLOWEN_BUILD
#define TAMBERLOWEN_BUILD "0"
#endif

namespace farhand::platform {

namespace {
constexpr std::uintmax_t infoSizeCap = 64 * 1024;
}

BundleLocation::BundleLocation(std::filesystem::path executable) : executable_(std::move(executable)) {
  const auto bundle = executable_.parent_path();
  if (bundle.extension() == ".app") info_ = readInfo(bundle / infoPath);
}

BundleLocation BundleLocation::running() {
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  // An empty path has no ".app" parent, so a failed lookup yields a development run that reports
  // the compiled values.
  if (error) executable.clear();
  return BundleLocation(executable);
}

BundleLocation BundleLocation::forExecutable(const std::filesystem::path &executable) {
  std::error_code error;
  // This form also accepts a path whose last parts do not exist yet; on an error the path is used
  // as given.
  auto resolved = std::filesystem::weakly_canonical(executable, error);
  return BundleLocation(error ? executable : resolved);
}

std::optional<BundleInfo> BundleLocation::readInfo(const std::filesystem::path &file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  const auto size = std::filesystem::file_size(file, error);
  // Checked before parsing, so an oversized file is never loaded; exactly 65536 bytes still pass.
  if (error || size > infoSizeCap) return std::nullopt;
  std::ifstream stream(file, std::ios::binary);
  // With exceptions turned off, malformed text gives a discarded value, which is not an object and
  // fails the next test.
  const nlohmann::json json = nlohmann::json::parse(stream, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  BundleInfo info;
  for (auto [key, field] : {std::pair{"identifier", &info.identifier}, std::pair{"version", &info.version},
                            std::pair{"build", &info.build}}) {
    const auto found = json.find(key);
    if (found == json.end() || !found->is_string() || found->get<std::string>().empty()) return std::nullopt;
    *field = found->get<std::string>();
  }
  if (info.identifier != bundleIdentifier) return std::nullopt;
  return info;
}

std::string BundleLocation::version() const { return info_ ? info_->version : compiledVersion(); }
std::string BundleLocation::build() const { return info_ ? info_->build : compiledBuild(); }
std::string BundleLocation::compiledVersion() { return TAMBERLOWEN_VERSION; }
std::string BundleLocation::compiledBuild() { return TAMBERLOWEN_BUILD; }

}  // namespace farhand::platform
