#include "TolvaneCore/CoreBoundary.h"

#include <cstring>

#include "TolvaneCore/CoreEnvelope.h"
#include "tolvane_core.h"

namespace TolvaneCore {

void CoreBoundary::ReplyRelease::operator()(char *reply) const noexcept { tolvane_string_free(reply); }

void CoreBoundary::WipingDelete::operator()(std::uint8_t *buffer) const noexcept {
  // Arguments carry access codes and keys: leave none of them behind in freed memory.
  explicit_bzero(buffer, size);
  delete[] buffer;
}

void CoreBoundary::raiseIfRefused(std::string_view reply) {
  const std::optional<CoreEnvelope> envelope = CoreEnvelope::read(reply);
  if (!envelope || envelope->ok) return;
  throw TolvaneCoreError(envelope->error.value_or(std::string(kRejected)), envelope->kind);
}

}  // namespace TolvaneCore
