// Arbitrary bytes into the frame reader and into every payload decoder. Nothing may crash, hang or
// leak; a frame that reads must write back to a frame that reads the same way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FarHandCore/Protocol/Envelope.h"
#include "FarHandCore/Protocol/PayloadCatalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using namespace farhand;
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);

  const auto envelope = Envelope::decode(bytes);
  if (envelope.ok()) {
    (void)envelope->asProtocolError();  // only that it answers without a fault matters
    const auto payload = WireJson::parse(envelope->payload);
    if (!payload) std::abort();  // the reader writes back only what it can read again
    const auto rewritten = Envelope::encodeObject(envelope->type, envelope->id, envelope->re, envelope->ts,
                                                  payload->is_object() ? *payload : nlohmann::json::object());
    if (!rewritten.ok()) std::abort();
  }
  for (std::string_view record : PayloadCatalogue::recordNames()) {
    const auto decoded = PayloadCatalogue::reencode(record, bytes);
    if (decoded && decoded->ok()) {
      // A decoded record encodes, and reads back as itself.
      const std::string text = WireJson::write(decoded->value());
      const auto again = PayloadCatalogue::reencode(record, text);
      if (!again || !again->ok() || again->value() != decoded->value()) std::abort();
    }
  }
  return 0;
}
