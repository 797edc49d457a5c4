/*
 * Derives a repeatable identifier from the first line of a machine-ID file with HMAC-SHA256, keyed
 * by applicationID. Changing the key or the trimming would give existing machines a different
 * identifier.
 */
#include "FarHandCore/Account/MachineIdentifier.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <fstream>

namespace {

// This application's ID for machine-ID derivations (a random UUID chosen once, fixed forever).
constexpr std::array<unsigned char, 16> applicationID = {0x5b, 0x0e, 0x7d, 0x61, 0x2a, 0x94, 0x4c, 0x3f,
                                                         0x8e, 0x17, 0xb2, 0x46, 0xd9, 0x03, 0x6a, 0xc5};

}  // namespace

std::optional<std::string> MachineIdentifier::applicationSpecific(const std::string &machineIDPath) {
  std::ifstream file(machineIDPath);
  std::string machineID;
  if (!file || !std::getline(file, machineID)) return std::nullopt;
  // Trailing spaces and carriage returns would otherwise be hashed too, and the same ID would give
  // another result.
  while (!machineID.empty() && (machineID.back() == ' ' || machineID.back() == '\r'))
    machineID.pop_back();
  if (machineID.empty()) return std::nullopt;

  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), applicationID.data(), static_cast<int>(applicationID.size()),
           reinterpret_cast<const unsigned char *>(machineID.data()), machineID.size(), digest.data(),
           &length) == nullptr ||
      length < 16) {
    return std::nullopt;
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string identifier;
  // Keeps the first 16 of the 32 digest bytes, two digits each, high half first: 0xa7 becomes
  // "a7", for 32 characters in all.
  for (unsigned int i = 0; i < 16; ++i) {
    identifier += hex[digest[i] >> 4];
    identifier += hex[digest[i] & 15];
  }
  return identifier;
}
