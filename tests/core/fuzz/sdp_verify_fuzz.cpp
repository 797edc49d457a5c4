// Feeds arbitrary text to the SDP exports: the fingerprint list, candidate stripping, signing and
// verification (against a completed exchange), and the device-key exports. For verification the
// input is cut at 0x1F into the eight text arguments.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_reply.h"

namespace {

constexpr std::string_view kDevice = "123456789";
constexpr std::string_view kSession = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kCode = "ABCD1234EFGH";
constexpr std::string_view kKey = "AQIDBA==";

// The parsed tree holds its own copy, so the reply can be freed before the payload is read. at()
// throws if a step gave no outgoing payload, so a failed setup step cannot pass unnoticed as a
// completed exchange.
std::string payload_of(char *reply) {
  const auto parsed = nlohmann::json::parse(reply);
  tolvane_string_free(reply);
  return parsed.at("outgoing").at("payload").get<std::string>();
}

// One completed exchange for the whole run (the host side), released at exit.
struct Completed {
  TolvanePake *controller;
  TolvanePake *host;
  Completed() {
    // Both ends get the same code, device, session and key; only the first argument differs, 1 for
    // the controller and 0 for the host.
    controller = tolvane_pake_new(1, kCode.data(), kCode.size(), kDevice.data(), kDevice.size(), kSession.data(),
                                  kSession.size(), kKey.data(), kKey.size());
    host = tolvane_pake_new(0, kCode.data(), kCode.size(), kDevice.data(), kDevice.size(), kSession.data(),
                            kSession.size(), kKey.data(), kKey.size());
    // The order is fixed: each step takes the payload the other side has just produced. Step 3
    // ends the exchange on the host, so its reply is only checked and no payload is taken from it.
    const auto step1 = payload_of(tolvane_pake_step(controller, 0, nullptr, 0));
    const auto step2 = payload_of(tolvane_pake_step(host, 1, step1.data(), step1.size()));
    const auto step3 = payload_of(tolvane_pake_step(controller, 2, step2.data(), step2.size()));
    fuzz::check_reply(tolvane_pake_step(host, 3, step3.data(), step3.size()));
  }
  ~Completed() {
    tolvane_pake_free(controller);
    tolvane_pake_free(host);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // Built on the first input and reused by all later ones, which saves repeating the exchange for
  // each input.
  static Completed completed;
  const char *text = reinterpret_cast<const char *>(data);

  fuzz::check_reply(tolvane_sdp_fingerprints(text, size));
  fuzz::check_reply(tolvane_sdp_without_candidates(text, size));
  fuzz::check_reply(tolvane_pubkey_canonical(text, size));
  fuzz::check_reply(tolvane_pubkey_fingerprint(text, size));
  fuzz::check_reply(
      tolvane_sdp_signing_message(completed.host, kSession.data(), kSession.size(), "offer", 5, text, size));

  std::vector<std::string> fields(8);
  std::size_t field = 0;
  for (std::size_t i = 0; i < size; ++i) {
    // The first seven separators each move on to the next field; after that 0x1F is ordinary text
    // of the eighth. For example "a", 0x1F, "b" gives "a", "b" and six empty fields, so short
    // inputs still fill all eight arguments.
    if (data[i] == 0x1F && field + 1 < fields.size()) {
      ++field;
    } else {
      fields[field] += text[i];
    }
  }
  fuzz::check_reply(tolvane_sdp_verify(
      completed.host, fields[0].data(), fields[0].size(), fields[1].data(), fields[1].size(), fields[2].data(),
      fields[2].size(), fields[3].data(), fields[3].size(), fields[4].data(), fields[4].size(), fields[5].data(),
      fields[5].size(), fields[6].data(), fields[6].size(), fields[7].data(), fields[7].size()));
  return 0;
}
