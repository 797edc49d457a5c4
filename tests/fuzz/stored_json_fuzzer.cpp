// Arbitrary bytes into the strict reader of stored records and signalling frames, and into its
// date reader. Nothing may crash; a text that reads writes back (compact and pretty) to a text that
// reads as the same value, and a date that reads writes back to one that reads as the same instant.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FarHandCore/Config/StoredJSON.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  if (const auto value = StoredJSON::decode(text)) {
    for (const auto layout : {StoredJSON::Layout::compact, StoredJSON::Layout::pretty}) {
      const auto again = StoredJSON::decode(StoredJSON::encode(*value, layout));
      if (!again || *again != *value) std::abort();
    }
  }
  if (const auto date = StoredJSON::decodeDate(text)) {
    const auto again = StoredJSON::decodeDate(StoredJSON::encodeDate(*date));
    if (!again || *again != *date) std::abort();
  }
  return 0;
}
