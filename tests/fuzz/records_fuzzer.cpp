// Arbitrary bytes as the account service's error answer and as a release record of the update
// feed. The first three bytes choose the answer's status (400 to 599) and whether it carries a
// "Retry-After" value; the rest is the body. Nothing may crash or throw; an error answer always
// keeps its status; a release that decodes, written back with its members,
// decodes as the same release.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "FarHandCore/Account/APIError.h"
#include "FarHandCore/Config/StoredJSON.h"
#include "FarHandCore/Update/AppRelease.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using namespace farhand;
  if (size < 3) return 0;
  const int status = 400 + (data[0] << 8 | data[1]) % 200;
  std::optional<std::int64_t> retryAfter;
  if (data[2] & 1) retryAfter = static_cast<std::int8_t>(data[2]) * 1000;
  const std::span<const char> body(reinterpret_cast<const char *>(data) + 3, size - 3);

  const APIError error = APIError::decode(status, body, retryAfter);
  if (error.httpStatus != status) std::abort();

  if (const auto value = StoredJSON::decode(std::string_view(body.data(), body.size()))) {
    if (const auto release = AppRelease::fromJSON(*value)) {
      nlohmann::json written = {{"version", release->version},     {"build", release->build},
                                {"minimumOS", release->minimumOS}, {"url", release->url},
                                {"sha256", release->sha256},       {"size", release->size},
                                {"publishedAt", release->publishedAt}, {"critical", release->critical}};
      written["notes"] = release->notes ? nlohmann::json(*release->notes) : nlohmann::json(nullptr);
      const auto again = AppRelease::fromJSON(written);
      if (!again || *again != *release) std::abort();
    }
  }
  return 0;
}
