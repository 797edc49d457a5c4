// Application folders for the self-update tests: a small "Tamberlowen.app" with its Info.json, an
// executable, a library folder and a link inside, signed with throwaway keys made per test.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "FarHandCore/Update/BundleSigner.h"
#include "FarHandCore/Update/ManifestCodeSignature.h"
#include "FarHandCore/Update/UpdateTrust.h"

namespace farhand::testing {

struct UpdateKeys {
  BundleSigner::SecretKey publisher = BundleSigner::generate();
  BundleSigner::SecretKey notary = BundleSigner::generate();

  ManifestCodeSignature signature() const {
    return ManifestCodeSignature(*ManifestCodeSignature::keyFromHex(BundleSigner::publicKeyHex(publisher)),
                                 *ManifestCodeSignature::keyFromHex(BundleSigner::publicKeyHex(notary)));
  }
  std::string requirement() const { return UpdateTrust::designatedRequirement(signature().teamIdentifier()); }
};

inline void writeText(const std::filesystem::path &file, const std::string &text, unsigned mode = 0644) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  ::chmod(file.c_str(), mode);
}

inline std::string infoJSON(const std::string &version, const std::string &build,
                            const std::string &identifier = UpdateTrust::bundleIdentifier) {
  return nlohmann::json{{"identifier", identifier}, {"version", version}, {"build", build}}.dump();
}

// Writes an unsigned application folder at `app` (which must not exist yet).
inline void makeBundle(const std::filesystem::path &app, const std::string &version, const std::string &build,
                       const std::string &executable = "#!/bin/sh\necho tamberlowen\n") {
  writeText(app / "Contents/Info.json", infoJSON(version, build));
  writeText(app / "tamberlowen", executable, 0755);
  writeText(app / "Contents/lib/libtamberlowen.so.1", std::string(5000, 'L') + build);
  std::filesystem::create_directory_symlink("lib", app / "Contents/libraries");
  std::filesystem::create_directories(app / "Contents/Resources");
  writeText(app / "Contents/Resources/icon.svg", "<svg/>");
}

// Writes and signs (publisher and notary) an application folder.
inline void makeSignedBundle(const std::filesystem::path &app, const UpdateKeys &keys, const std::string &version,
                             const std::string &build) {
  makeBundle(app, version, build);
  BundleSigner::sign(app, keys.publisher);
  BundleSigner::notarize(app, keys.notary);
}

}  // namespace farhand::testing
