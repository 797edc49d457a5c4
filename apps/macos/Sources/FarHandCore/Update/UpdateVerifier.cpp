/*
 * Verifies an update in stages, from the downloaded archive to the signed application folder.
 * verifyDownload compares the file with the announced size and digest; check then validates a
 * folder's signature and passes its sealed information to identity, which yields the version and
 * build. requireAnnounced and requireSameRelease compare such results with the release or with
 * another copy, and recheck repeats check on a folder that was sealed earlier. Failed rules are
 * thrown as UpdateRefusal, while file and hashing errors pass on as standard exceptions.
 */
#include "FarHandCore/Update/UpdateVerifier.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "FarHandCore/Update/UpdateRefusal.h"
#include "FarHandCore/Update/UpdateTrust.h"

namespace farhand {

namespace {

constexpr std::size_t blockSize = 1'048'576;

std::string lowerHexDigest(const std::filesystem::path &file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    throw std::filesystem::filesystem_error("could not open the download", file,
                                            std::make_error_code(std::errc::io_error));
  }
  // The smart pointer frees the context on every exit, including the throws below.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 is not available");
  }
  std::vector<char> block(blockSize);
  while (true) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    // The last read usually comes up short and sets the fail and end flags, so the byte count, not
    // the stream state, says how much to hash. A file of 2.5 MiB takes three reads, the third
    // giving 524,288 bytes.
    const auto count = in.gcount();
    if (count > 0 && EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(count)) != 1) {
      throw std::runtime_error("SHA-256 failed");
    }
    // Tested before the loop can end, so that a read error is not taken for the end of the file
    // and a partial digest returned.
    if (in.bad()) {
      throw std::filesystem::filesystem_error("could not read the download", file,
                                              std::make_error_code(std::errc::io_error));
    }
    // A file of exactly 1 MiB fills the first block without reaching the end; the second read then
    // gives a count of 0 and stops the loop.
    if (count == 0 || in.eof()) break;
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) throw std::runtime_error("SHA-256 failed");
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    // Two digits and the terminating null. The zero padding keeps the text at two characters a
    // byte, so 10 becomes "0a" and 32 bytes give 64 characters.
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    text += pair;
  }
  return text;
}

}  // namespace

void UpdateVerifier::verifyDownload(const std::filesystem::path &file, const std::string &sha256, std::int64_t size) {
  std::string announced = sha256;
  // lowerHexDigest writes lower case and the final comparison is by exact text, so an upper-case
  // digest would otherwise never match.
  std::transform(announced.begin(), announced.end(), announced.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  const bool wellFormed = announced.size() == 64 && std::all_of(announced.begin(), announced.end(), [](char c) {
                            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                          });
  if (!wellFormed) throw UpdateRefusal::malformedRelease("sha256");
  // The size is compared first because it costs no reading; a wrong length is refused without
  // hashing the file.
  const auto actual = static_cast<std::int64_t>(std::filesystem::file_size(file));
  if (actual != size) throw UpdateRefusal::sizeMismatch(size, actual);
  if (lowerHexDigest(file) != announced) throw UpdateRefusal::digestMismatch();
}

std::optional<BuildNumber> UpdateVerifier::installedBuild(const std::filesystem::path &bundle) {
  std::ifstream in(bundle / infoFile, std::ios::binary);
  if (!in) return std::nullopt;
  // With exceptions turned off, malformed JSON gives a discarded value, which is not an object and
  // so ends in none on the next line.
  const auto info = nlohmann::json::parse(in, nullptr, false);
  if (!info.is_object()) return std::nullopt;
  const auto identifier = info.find("identifier");
  const auto version = info.find("build");
  if (identifier == info.end() || !identifier->is_string() || *identifier != UpdateTrust::bundleIdentifier) {
    return std::nullopt;
  }
  if (version == info.end() || !version->is_string()) return std::nullopt;
  return BuildNumber::parse(version->get<std::string>());
}

SignedIdentity UpdateVerifier::check(const CodeSignature &signature, const std::filesystem::path &bundle,
                                     const UpdateSignaturePolicy &policy, const std::optional<BuildNumber> &floor) {
  // A status of 0 means the requirement is met; any other value is carried in the refusal. Both
  // validations come before sealedInfo, so identity judges only a folder that has passed them.
  if (const auto status = signature.validate(bundle, policy.publisher); status != 0) {
    throw UpdateRefusal::signatureInvalid(status);
  }
  if (policy.notarization) {
    if (const auto status = signature.validate(bundle, *policy.notarization); status != 0) {
      throw UpdateRefusal::notNotarized(status);
    }
  }
  const auto info = signature.sealedInfo(bundle);
  if (!info || !info->is_object()) throw UpdateRefusal::wrongBundleIdentifier(std::nullopt);
  return identity(*info, floor);
}

SignedIdentity UpdateVerifier::identity(const nlohmann::json &info, const std::optional<BuildNumber> &floor) {
  // A missing member and one that is not text both come back as none, so a numeric "build": 210
  // counts as absent.
  const auto text = [&](const char *key) -> std::optional<std::string> {
    const auto found = info.find(key);
    if (found == info.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  const auto identifier = text("identifier");
  if (!identifier) throw UpdateRefusal::wrongBundleIdentifier(std::nullopt);
  if (*identifier != UpdateTrust::bundleIdentifier) throw UpdateRefusal::wrongBundleIdentifier(identifier);
  const auto buildText = text("build");
  const auto build = buildText ? BuildNumber::parse(*buildText) : std::nullopt;
  // The same unparsable build is refused differently: notNewer with a floor, malformedRelease
  // without one. With a floor of 210, "210" is refused and "211" passes.
  if (floor) {
    if (!build || !(*floor < *build)) throw UpdateRefusal::notNewer(buildText, floor->description());
  } else if (!build) {
    throw UpdateRefusal::malformedRelease("build");
  }
  // Both branches above throw when the build did not parse, so dereferencing it here is valid.
  return SignedIdentity{text("version").value_or(build->description()), *build};
}

void UpdateVerifier::requireSameRelease(const SealedBundle &candidate, const SealedBundle &reference) {
  // Builds are compared by canonical key, so differently written builds with the same key match,
  // while the version text must be identical.
  if (candidate.build().canonicalKey() != reference.build().canonicalKey() ||
      candidate.version() != reference.version()) {
    throw UpdateRefusal::announcedMismatch("staged copy",
                                           reference.version() + " (" + reference.build().description() + ")",
                                           candidate.version() + " (" + candidate.build().description() + ")");
  }
}

void UpdateVerifier::requireAnnounced(const SealedBundle &sealed, const AppRelease &release) {
  const auto announced = BuildNumber::parse(release.build);
  // An announced build that does not parse is refused here too, and the refusal quotes its raw
  // text because there is no parsed form to describe.
  if (!announced || announced->canonicalKey() != sealed.build().canonicalKey()) {
    throw UpdateRefusal::announcedMismatch("build", release.build, sealed.build().description());
  }
  if (sealed.version() != release.version)
    throw UpdateRefusal::announcedMismatch("version", release.version, sealed.version());
}

void UpdateVerifier::recheck(const CodeSignature &signature, const SealedBundle &sealed,
                             const UpdateSignaturePolicy &policy, const std::optional<BuildNumber> &floor) {
  const auto identity = check(signature, sealed.url(), policy, floor);
  // The folder is read again, so a build that changed since sealing shows up here. Any difference
  // is refused, even a newer build that has passed the floor inside check.
  if (!(identity.build == sealed.build())) {
    throw UpdateRefusal::notNewer(identity.build.description(), sealed.build().description());
  }
}

}  // namespace farhand
