/*
 * Maps each secret record to one file in the store's folder and passes its bytes whole through
 * SecureFile, without looking at their contents.
 */
#include "FarHandCore/Identity/SecretFileStore.h"

#include "FarHandCore/Identity/SecureFile.h"

std::filesystem::path SecretFileStore::fileURL(SecretAccount account) const {
  return directory_ / (std::string(account.rawValue()) + ".json");
}

std::optional<std::vector<std::uint8_t>> SecretFileStore::load(SecretAccount account) {
  auto contents = SecureFile::read(fileURL(account));  // tightens the permissions first
  if (!contents) return std::nullopt;
  return std::vector<std::uint8_t>(contents->bytes.begin(), contents->bytes.end());
}

void SecretFileStore::save(std::span<const std::uint8_t> data, SecretAccount account) {
  // Done on every save, so the first record can be written into a folder that does not exist yet.
  SecureFile::ensureDirectory(directory_);
  SecureFile::writeAtomically(data, fileURL(account));
}

void SecretFileStore::remove(SecretAccount account) { SecureFile::remove(fileURL(account)); }
