// Drives two access-code exchanges through the C exports, as the two peers' wrappers would.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "tolvane_core.h"

namespace test_support {

inline constexpr const char *kDeviceId = "123456789";
inline constexpr const char *kSessionId = "0123456789abcdef0123456789abcdef";
inline constexpr const char *kCode = "ABCD1234EFGH";

// Takes ownership of reply. The parsed value holds its own copies of the strings, so the C string
// is released only once parsing is done. A null reply throws here, before it could reach the
// parser.
inline nlohmann::json take_json(char *reply) {
  if (reply == nullptr) throw std::runtime_error("null reply");
  auto parsed = nlohmann::json::parse(reply);
  tolvane_string_free(reply);
  return parsed;
}

class PakeHandle {
 public:
  // Each text crosses the C boundary as pointer and length, so the views need no terminator. The
  // two peers share the code and differ in role and own key.
  PakeHandle(bool controller, std::string_view code, std::string_view own_key, std::string_view device_id = kDeviceId,
             std::string_view session_id = kSessionId)
      : handle_(tolvane_pake_new(controller ? 1 : 0, code.data(), code.size(), device_id.data(), device_id.size(),
                                 session_id.data(), session_id.size(), own_key.data(), own_key.size())) {}
  // A copy would hold the same raw handle and both destructors would free it.
  PakeHandle(const PakeHandle &) = delete;
  PakeHandle &operator=(const PakeHandle &) = delete;
  ~PakeHandle() { tolvane_pake_free(handle_); }

  TolvanePake *get() const { return handle_; }

  // An absent payload becomes a null pointer with length 0, while an empty string keeps a non-null
  // pointer.
  nlohmann::json step(std::int32_t step, const std::optional<std::string> &payload) {
    return take_json(
        tolvane_pake_step(handle_, step, payload ? payload->data() : nullptr, payload ? payload->size() : 0));
  }
  nlohmann::json begin() { return step(0, std::nullopt); }
  // Feeds the "outgoing" message of the other side's last reply.
  nlohmann::json feed(const nlohmann::json &other_reply) {
    const auto &outgoing = other_reply.at("outgoing");
    // The step number is read from the reply, so callers keep no count.
    return step(outgoing.at("step").get<std::int32_t>(), outgoing.at("payload").get<std::string>());
  }

 private:
  TolvanePake *handle_;
};

// Runs the three steps; answers the controller's reply to step 2 (the one that may fail).
struct ExchangeRun {
  nlohmann::json step1, step2, step3, host_final;
};
inline ExchangeRun run_exchange(PakeHandle &controller, PakeHandle &host) {
  ExchangeRun run;
  run.step1 = controller.begin();
  run.step2 = host.feed(run.step1);
  run.step3 = controller.feed(run.step2);
  // After a refused step 3 there is nothing to feed the host, and host_final stays JSON null.
  if (run.step3.at("ok") == true) run.host_final = host.feed(run.step3);
  return run;
}

}  // namespace test_support
