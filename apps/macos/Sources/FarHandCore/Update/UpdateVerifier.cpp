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
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 is not available");
  }
  std::vector<char> block(blockSize);
  while (true) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const auto count = in.gcount();
    if (count > 0 && EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(count)) != 1) {
      throw std::runtime_error("SHA-256 failed");
    }
    if (in.bad()) {
      throw std::filesystem::filesystem_error("could not read the download", file,
                                              std::make_error_code(std::errc::io_error));
    }
    if (count == 0 || in.eof()) break;
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) throw std::runtime_error("SHA-256 failed");
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    text += pair;
  }
  return text;
}

}  // namespace

void UpdateVerifier::verifyDownload(const std::filesystem::path &file, const std::string &sha256, std::int64_t size) {
  std::string announced = sha256;
  std::transform(announced.begin(), announced.end(), announced.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  const bool wellFormed = announced.size() == 64 && std::all_of(announced.begin(), announced.end(), [](char c) {
                            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                          });
  if (!wellFormed) throw UpdateRefusal::malformedRelease("sha256");
  const auto actual = static_cast<std::int64_t>(std::filesystem::file_size(file));
  if (actual != size) throw UpdateRefusal::sizeMismatch(size, actual);
  if (lowerHexDigest(file) != announced) throw UpdateRefusal::digestMismatch();
}

std::optional<BuildNumber> UpdateVerifier::installedBuild(const std::filesystem::path &bundle) {
  std::ifstream in(bundle / infoFile, std::ios::binary);
  if (!in) return std::nullopt;
  const auto info = nlohmann::json::parse(in, nullptr, false);
  if (!info.is_object()) return std::nullopt;
  const auto identifier = info.find("CFBundleIdentifier");
  const auto version = info.find("CFBundleVersion");
  if (identifier == info.end() || !identifier->is_string() || *identifier != UpdateTrust::bundleIdentifier) {
    return std::nullopt;
  }
  if (version == info.end() || !version->is_string()) return std::nullopt;
  return BuildNumber::parse(version->get<std::string>());
}

}  // namespace farhand
