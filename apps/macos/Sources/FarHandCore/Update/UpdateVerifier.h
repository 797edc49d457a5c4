// Checks of what self-update downloaded and found on disk: the downloaded archive must have exactly
// the announced size and SHA-256 digest, and the build of the copy installed at the install place
// raises the floor below which nothing is offered. Stateless; any thread (the installer calls it off
// the main thread).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "FarHandCore/Update/AppRelease.h"
#include "FarHandCore/Update/BuildNumber.h"
#include "FarHandCore/Update/CodeSignature.h"
#include "FarHandCore/Update/SealedBundle.h"
#include "FarHandCore/Update/SignedIdentity.h"
#include "FarHandCore/Update/UpdateSignaturePolicy.h"

namespace farhand {

struct UpdateVerifier {
  // Refuses malformedRelease("sha256") unless the digest is 64 hexadecimal digits (either case),
  // sizeMismatch when the file's size differs from the announced one (before reading it), and
  // digestMismatch when the SHA-256 of its contents differs. The file is read in blocks of 1 MiB,
  // never whole. A file that cannot be read throws std::filesystem::filesystem_error.
  static void verifyDownload(const std::filesystem::path &file, const std::string &sha256, std::int64_t size);

  // The information file of an installed folder, Contents/Info.json, is the JSON object the build
  // writes: {"identifier": "com.quend.tamberlowen", "version": "2.1.0", "build": "210"}.
  //
  // The build recorded in the application folder's information file (text members "identifier"
  // and "build"), when the identifier is this application's and the build parses. Anything else (no file, another
  // application, an unparsable version) gives none. It reads the file on disk, not the signed copy, because it only
  // raises the floor below which nothing is offered.
  static std::optional<BuildNumber> installedBuild(const std::filesystem::path &bundle);

  // The signature and identity of an application folder: the publisher requirement (a failure is
  // signatureInvalid(status)), then the notarization requirement when the policy has one
  // (notNotarized(status)), then identity() of the sealed information (none readable:
  // wrongBundleIdentifier without a value).
  static SignedIdentity check(const CodeSignature &signature, const std::filesystem::path &bundle,
                              const UpdateSignaturePolicy &policy, const std::optional<BuildNumber> &floor);

  // The identity rules over sealed information: "identifier" must be this application's
  // (missing or not text: wrongBundleIdentifier without a value; another: wrongBundleIdentifier
  // with it). "build" must parse and, with a floor, be newer than it (notNewer with the
  // text and the floor); without a floor an unparsable one is malformedRelease("build").
  // The version is "version" when it is text, else the build's description.
  static SignedIdentity identity(const nlohmann::json &info, const std::optional<BuildNumber> &floor);

  // The same release: equal build keys and exactly the same version text; otherwise
  // announcedMismatch("staged copy", reference's "version (build)", candidate's "version (build)").
  static void requireSameRelease(const SealedBundle &candidate, const SealedBundle &reference);

  // The sealed build must be the announced one (same canonical key), then the sealed version exactly
  // the announced text; otherwise announcedMismatch("build", announced text, sealed description) or
  // announcedMismatch("version", announced, sealed).
  static void requireAnnounced(const SealedBundle &sealed, const AppRelease &release);

  // check() again on the sealed bundle's folder with the policy and floor; then the build found must
  // equal the sealed one, otherwise notNewer(found description, sealed description).
  static void recheck(const CodeSignature &signature, const SealedBundle &sealed, const UpdateSignaturePolicy &policy,
                      const std::optional<BuildNumber> &floor);

  // The relative path of the information file inside an application folder.
  static constexpr const char *infoFile = "Contents/Info.json";
};

}  // namespace farhand
