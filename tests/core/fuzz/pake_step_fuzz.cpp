// Feeds arbitrary payloads to tolvane_pake_step in every state an exchange can be in when a peer's
// message arrives. The first byte picks the state and the step; the second whether the rest is
// passed as raw text or base64-encoded first (so the core step's parsing sees arbitrary bytes).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fh_identity/base64.h"
#include "fuzz_reply.h"
#include "nlohmann/json.hpp"

namespace {

constexpr std::string_view kDevice = "123456789";
constexpr std::string_view kSession = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kCode = "ABCD1234EFGH";
constexpr std::string_view kKey = "AQIDBA==";

TolvanePake *make(bool controller) {
  return tolvane_pake_new(controller ? 1 : 0, kCode.data(), kCode.size(), kDevice.data(), kDevice.size(),
                          kSession.data(), kSession.size(), kKey.data(), kKey.size());
}

nlohmann::json step(TolvanePake *pake, std::int32_t number, const std::string *payload) {
  char *reply = tolvane_pake_step(pake, number, payload ? payload->data() : nullptr, payload ? payload->size() : 0);
  auto parsed = nlohmann::json::parse(reply);
  tolvane_string_free(reply);
  return parsed;
}

std::string outgoing(const nlohmann::json &reply) { return reply.at("outgoing").at("payload").get<std::string>(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t scenario = data[0] % 5;
  const std::int32_t number = static_cast<std::int8_t>(data[1]) % 5;
  const bool encode = data[1] & 0x80;
  const std::span<const std::uint8_t> rest(data + 2, size - 2);
  const std::string payload = encode ? fh_identity::base64::encode(rest)
                                     : std::string(reinterpret_cast<const char *>(rest.data()), rest.size());

  TolvanePake *controller = make(true);
  TolvanePake *host = make(false);
  TolvanePake *target = host;
  switch (scenario) {
    case 0:  // host, nothing received yet
      break;
    case 1:  // controller awaiting step 2
      step(controller, 0, nullptr);
      target = controller;
      break;
    case 2: {  // host awaiting step 3
      const auto step1 = outgoing(step(controller, 0, nullptr));
      step(host, 1, &step1);
      break;
    }
    case 3:  // controller, new
      target = controller;
      break;
    default: {  // both complete
      const auto step1 = outgoing(step(controller, 0, nullptr));
      const auto step2 = outgoing(step(host, 1, &step1));
      const auto step3 = outgoing(step(controller, 2, &step2));
      step(host, 3, &step3);
      break;
    }
  }
  fuzz::check_reply(tolvane_pake_step(target, number, payload.data(), payload.size()));
  // Whatever happened, the exchange still answers.
  fuzz::check_reply(tolvane_pake_step(target, 0, nullptr, 0));
  tolvane_pake_free(controller);
  tolvane_pake_free(host);
  return 0;
}
