#include "FarHandCore/Update/ManifestCodeSignature.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "FarHandCore/Update/BundleManifest.h"
#include "FarHandCore/Update/UpdateRefusal.h"
#include "FarHandCore/Update/UpdateTrust.h"
#include "FarHandCore/Update/UpdateVerifier.h"

#ifndef TAMBERLOWEN_PUBLISHER_KEY
#define TAMBERLOWEN_PUBLISHER_KEY ""
#endif
#ifndef TAMBERLOWEN_NOTARY_KEY
#define TAMBERLOWEN_NOTARY_KEY ""
#endif
#ifndef TAMBERLOWEN_UPDATE_KEYS_FOR_TESTS
#define TAMBERLOWEN_UPDATE_KEYS_FOR_TESTS 0
#endif

namespace {

constexpr std::size_t keyBytes = crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t signatureBytes = crypto_sign_BYTES;
constexpr std::size_t largestSignatureFile = 1 << 20;

static_assert(keyBytes == 32);

// A small file of the folder read whole, without following a link; none when it is absent, not a
// regular file or larger than `limit`.
std::optional<std::string> readSmallFile(const std::filesystem::path &file, std::size_t limit) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  std::optional<std::string> bytes;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && static_cast<std::uint64_t>(status.st_size) <= limit) {
    std::string data;
    std::vector<char> block(65536);
    while (true) {
      const auto count = ::read(fd, block.data(), block.size());
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) {
        data.clear();
        ::close(fd);
        return std::nullopt;
      }
      if (count == 0) break;
      data.append(block.data(), static_cast<std::size_t>(count));
      if (data.size() > limit) {
        ::close(fd);
        return std::nullopt;
      }
    }
    bytes = std::move(data);
  }
  ::close(fd);
  return bytes;
}

struct KeyAndSignature {
  ManifestCodeSignature::PublicKey key{};
  std::array<unsigned char, signatureBytes> signature{};
};

std::optional<KeyAndSignature> splitSignatureFile(const std::optional<std::string> &bytes) {
  if (!bytes || bytes->size() != keyBytes + signatureBytes) return std::nullopt;
  KeyAndSignature parts;
  std::copy_n(bytes->begin(), keyBytes, parts.key.begin());
  std::copy_n(bytes->begin() + keyBytes, signatureBytes, parts.signature.begin());
  return parts;
}

bool verifies(const KeyAndSignature &signed_, std::string_view message) {
  if (sodium_init() < 0) return false;
  return crypto_sign_verify_detached(signed_.signature.data(), reinterpret_cast<const unsigned char *>(message.data()),
                                     message.size(), signed_.key.data()) == 0;
}

// The manifest and the publisher's signature, verified by the key the folder carries.
struct SealedManifest {
  std::string bytes;
  KeyAndSignature publisher;
  BundleManifest::Entries entries;
};

std::variant<SealedManifest, CodeSignatureStatus> readSealedManifest(const std::filesystem::path &bundle) {
  auto manifest = readSmallFile(bundle / BundleManifest::manifestFile, 64u << 20);
  const auto publisherFile = readSmallFile(bundle / BundleManifest::publisherFile, largestSignatureFile);
  if (!manifest || !publisherFile) return CodeSignatureStatus::unsignedBundle;
  const auto publisher = splitSignatureFile(publisherFile);
  if (!publisher || !verifies(*publisher, *manifest)) return CodeSignatureStatus::signatureInvalid;
  auto entries = BundleManifest::parse(*manifest);
  if (!entries) return CodeSignatureStatus::signatureInvalid;
  return SealedManifest{std::move(*manifest), *publisher, std::move(*entries)};
}

bool sameKey(const ManifestCodeSignature::PublicKey &a, const ManifestCodeSignature::PublicKey &b) {
  return std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace

std::optional<ManifestCodeSignature> ManifestCodeSignature::compiledIn() {
  const auto publisher = keyFromHex(TAMBERLOWEN_PUBLISHER_KEY);
  const auto notary = keyFromHex(TAMBERLOWEN_NOTARY_KEY);
  if (!publisher || !notary) return std::nullopt;
  return ManifestCodeSignature(*publisher, *notary);
}

bool ManifestCodeSignature::compiledInKeysAreForTests() { return TAMBERLOWEN_UPDATE_KEYS_FOR_TESTS != 0; }

std::string ManifestCodeSignature::teamIdentifier(const PublicKey &publisher) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), publisher.data(), publisher.size());
  // RFC 4648 base32: five bits at a time, most significant first. Ten characters use 50 bits.
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string team;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const unsigned char byte : digest) {
    buffer = (buffer << 8) | byte;
    bits += 8;
    while (bits >= 5 && team.size() < 10) {
      team += alphabet[(buffer >> (bits - 5)) & 31];
      bits -= 5;
    }
    if (team.size() == 10) break;
  }
  return team;
}

std::optional<ManifestCodeSignature::PublicKey> ManifestCodeSignature::keyFromHex(std::string_view text) {
  if (text.size() != keyBytes * 2) return std::nullopt;
  PublicKey key{};
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < keyBytes; ++i) {
    const int high = digit(text[2 * i]);
    const int low = digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    key[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return key;
}

CodeSignatureStatus ManifestCodeSignature::check(const std::filesystem::path &bundle,
                                                 const std::string &requirement) const {
  auto sealed = readSealedManifest(bundle);
  if (const auto *status = std::get_if<CodeSignatureStatus>(&sealed)) return *status;
  const auto &manifest = std::get<SealedManifest>(sealed);

  // The notary's file, when present, must verify whatever the requirement.
  const auto notaryFile = readSmallFile(bundle / BundleManifest::notaryFile, largestSignatureFile);
  std::optional<KeyAndSignature> notary;
  if (notaryFile) {
    notary = splitSignatureFile(notaryFile);
    const std::string notarized =
        manifest.bytes + std::string(manifest.publisher.signature.begin(), manifest.publisher.signature.end());
    if (!notary || !verifies(*notary, notarized)) return CodeSignatureStatus::signatureInvalid;
  }

  const auto actual = BundleManifest::scan(bundle);
  if (const auto *problem = std::get_if<BundleManifestProblem>(&actual)) return problem->status;
  if (const auto difference = BundleManifest::compare(manifest.entries, std::get<BundleManifest::Entries>(actual))) {
    return difference->status;
  }

  if (requirement == farhand::UpdateTrust::notarizationRequirement) {
    return notary && sameKey(notary->key, notary_) ? CodeSignatureStatus::valid
                                                   : CodeSignatureStatus::requirementNotSatisfied;
  }
  if (requirement != farhand::UpdateTrust::designatedRequirement(teamIdentifier()) ||
      !sameKey(manifest.publisher.key, publisher_)) {
    return CodeSignatureStatus::requirementNotSatisfied;
  }
  const auto info = sealedInfo(bundle);
  const bool identified = info && info->is_object() &&
                          info->value("identifier", nlohmann::json()) == farhand::UpdateTrust::bundleIdentifier;
  return identified ? CodeSignatureStatus::valid : CodeSignatureStatus::requirementNotSatisfied;
}

std::optional<nlohmann::json> ManifestCodeSignature::sealedInfo(const std::filesystem::path &bundle) const {
  auto sealed = readSealedManifest(bundle);
  const auto *manifest = std::get_if<SealedManifest>(&sealed);
  if (!manifest) return std::nullopt;
  const auto listed = std::find_if(manifest->entries.begin(), manifest->entries.end(), [](const auto &entry) {
    return entry.path == farhand::UpdateVerifier::infoFile && entry.type == BundleManifestEntry::Type::file;
  });
  if (listed == manifest->entries.end()) return std::nullopt;
  const auto bytes = readSmallFile(bundle / farhand::UpdateVerifier::infoFile, 1u << 20);
  if (!bytes || bytes->size() != listed->size || BundleManifest::sha256(*bytes) != listed->sha256) return std::nullopt;
  auto info = nlohmann::json::parse(*bytes, nullptr, false);
  if (info.is_discarded()) return std::nullopt;
  return info;
}
