/*
 * Signs an application folder in two steps by writing files into its Contents folder. sign()
 * clears earlier signature files, scans the folder, then writes the manifest and the publisher's
 * signature over it. notarize() has to follow, since it reads both files and signs the manifest
 * joined with the publisher's signature. Changing a listed entry after sign() leaves the manifest
 * out of date, and signing again removes the notary file, so both steps must then be repeated.
 */
#include "FarHandCore/Update/BundleSigner.h"

#include <sodium.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "FarHandCore/Update/BundleManifest.h"

namespace {

void requireSodium() {
  // Repeated calls are fine: sodium_init() answers 1 when the library is already running, and only
  // a negative value is a failure.
  if (sodium_init() < 0) throw std::runtime_error("cannot sign: libsodium did not start");
}

std::string readAll(const std::filesystem::path &file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot sign: cannot read " + file.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const std::filesystem::path &file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffered bytes, so a full disk shows in the test that follows; a failed
  // open is caught there too.
  out.close();
  if (!out) throw std::runtime_error("cannot sign: cannot write " + file.string());
  std::filesystem::permissions(file, std::filesystem::perms(0644));
}

// The result is 96 bytes: the 32-byte public key, then the 64-byte signature. notarize() cuts the
// publisher file at that boundary.
std::string signatureFile(const BundleSigner::SecretKey &secret, std::string_view message) {
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char *>(message.data()),
                       message.size(), secret.data());
  // libsodium's secret key ends with the public key.
  std::string bytes(reinterpret_cast<const char *>(secret.data()) + 32, 32);
  bytes.append(reinterpret_cast<const char *>(signature.data()), signature.size());
  return bytes;
}

const char *problemName(CodeSignatureStatus status) {
  switch (status) {
    case CodeSignatureStatus::hardLink:
      return "hard link";
    case CodeSignatureStatus::unsafeLink:
      return "link leaving the folder";
    case CodeSignatureStatus::unsafeEntry:
      return "special entry or set-id bit";
    default:
      // entryMissing and entryChanged from the scan both end up here.
      return "unreadable entry";
  }
}

}  // namespace

BundleSigner::SecretKey BundleSigner::secretKeyFromSeed(std::span<const std::uint8_t, 32> seed) {
  requireSodium();
  SecretKey secret{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> publicKey{};
  crypto_sign_seed_keypair(publicKey.data(), secret.data(), seed.data());
  return secret;
}

BundleSigner::SecretKey BundleSigner::generate() {
  requireSodium();
  SecretKey secret{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> publicKey{};
  crypto_sign_keypair(publicKey.data(), secret.data());
  return secret;
}

std::string BundleSigner::publicKeyHex(const SecretKey &secret) {
  std::string text(64, '0');
  static constexpr char digits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < 32; ++i) {
    // The public half occupies bytes 32 to 63. A byte of 165 gives 10 and 5, written "a5".
    text[2 * i] = digits[secret[32 + i] >> 4];
    text[2 * i + 1] = digits[secret[32 + i] & 15];
  }
  return text;
}

void BundleSigner::sign(const std::filesystem::path &bundle, const SecretKey &publisher) {
  requireSodium();
  // An old notary signature would cover the previous manifest. remove() does not fail on an absent
  // file, so a first signing passes.
  for (const char *name : {BundleManifest::manifestFile, BundleManifest::publisherFile, BundleManifest::notaryFile}) {
    std::filesystem::remove(bundle / name);
  }
  // This must come before the scan: a Contents folder created afterwards would be an entry the
  // manifest does not list.
  std::filesystem::create_directories(bundle / "Contents");
  const auto scanned = BundleManifest::scan(bundle);
  if (const auto *problem = std::get_if<BundleManifestProblem>(&scanned)) {
    throw std::runtime_error(std::string("cannot sign: ") + problemName(problem->status) + " " + problem->path);
  }
  const auto manifest = BundleManifest::serialize(std::get<BundleManifest::Entries>(scanned));
  writeAll(bundle / BundleManifest::manifestFile, manifest);
  writeAll(bundle / BundleManifest::publisherFile, signatureFile(publisher, manifest));
}

void BundleSigner::notarize(const std::filesystem::path &bundle, const SecretKey &notary) {
  requireSodium();
  const auto manifest = readAll(bundle / BundleManifest::manifestFile);
  const auto publisher = readAll(bundle / BundleManifest::publisherFile);
  if (publisher.size() != 32 + crypto_sign_BYTES) throw std::runtime_error("cannot notarize: the publisher file is malformed");
  // Dropping the first 32 bytes leaves the bare signature, so the signed message is the manifest's
  // exact bytes followed by those 64; a check has to join them in the same order.
  writeAll(bundle / BundleManifest::notaryFile, signatureFile(notary, manifest + publisher.substr(32)));
}
