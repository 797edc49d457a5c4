// Arbitrary bytes as "identity.json" in a private folder, loaded as the identity store loads it.
// Nothing may crash or throw anything but IdentityFileError; a file that loads, saved again, loads
// as the same record. Secrets in the file (a legacy access code, a private key) are never printed.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "FarHandCore/Identity/IdentityFileStore.h"
#include "FarHandCore/Identity/SecureFile.h"

namespace {

// A folder of this process, made on first use and removed with the process's other statics when it
// exits normally (as the driver and libFuzzer do at the end of a run).
struct OwnFolder {
  std::filesystem::path path;
  OwnFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "identity-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  OwnFolder(const OwnFolder &) = delete;
  OwnFolder &operator=(const OwnFolder &) = delete;
  ~OwnFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

const std::filesystem::path &folder() {
  static const OwnFolder made;
  return made.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const IdentityFileStore store(folder());
  SecureFile::writeAtomically(std::string_view(reinterpret_cast<const char *>(data), size), store.fileURL());
  try {
    const auto loaded = store.load();
    if (!loaded) std::abort();  // the file is there
    store.save(loaded->record);
    const auto again = store.load();
    if (!again || again->record != loaded->record) std::abort();
  } catch (const IdentityFileError &) {
    // A damaged, newer or inconsistent file: refused, as it must be.
  }
  return 0;
}
