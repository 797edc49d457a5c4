/*
 * Stores the record as uninterpreted bytes, leaving permissions and replacement to SecureFile.
 */
#include "FarHandCore/Account/DeviceTokenFile.h"

#include "FarHandCore/Identity/SecureFile.h"

namespace farhand {

std::optional<std::vector<std::uint8_t>> DeviceTokenFile::load() {
  const auto contents = SecureFile::read(url_);
  if (!contents) return std::nullopt;
  return std::vector<std::uint8_t>(contents->bytes.begin(), contents->bytes.end());
}

void DeviceTokenFile::save(std::span<const std::uint8_t> data) {
  // Comes before the write so that the folder is already owner-only when the secret lands in it.
  SecureFile::ensureDirectory(url_.parent_path());
  SecureFile::writeAtomically(data, url_);
}

void DeviceTokenFile::remove() { SecureFile::remove(url_); }

}  // namespace farhand
