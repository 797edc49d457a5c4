/*
 * Wraps the core's C exchange handle: construction turns four texts into a handle, and step passes
 * one peer message to the core and decodes its JSON reply. Both named constructors lead to the
 * same constructor and differ only in the role. The handle has one owner at a time: it moves with
 * the object and is freed by the destructor or by move assignment. step writes the completion flag
 * and the peer key only after the whole reply has been decoded, so a step that throws leaves both
 * as they were.
 */
#include "TolvaneCore/PakeExchange.h"

#include <utility>

#include "TolvaneCore/CoreBoundary.h"
#include "tolvane_core.h"

namespace TolvaneCore {
namespace {

struct StepReply {
  std::optional<PakeMessage> outgoing;
  bool complete = false;
  std::string peerPubkey;
};
// The JSON library finds this function by argument-dependent lookup, so it must stay in
// StepReply's namespace. at() throws on a missing key: an absent "outgoing" is an error, while a
// null one means there is nothing to send.
void from_json(const nlohmann::json &json, StepReply &record) {
  const auto &outgoing = json.at("outgoing");  // required, may be null
  if (!outgoing.is_null()) {
    record.outgoing = PakeMessage{outgoing.at("step").get<std::int32_t>(), outgoing.at("payload").get<std::string>()};
  }
  json.at("complete").get_to(record.complete);
  json.at("peerPubkey").get_to(record.peerPubkey);
}

}  // namespace

PakeExchange PakeExchange::controller(std::string_view accessCode, std::string_view deviceID,
                                      std::string_view sessionID, std::string_view ownPublicKey) {
  return PakeExchange(SessionRole::Controller, accessCode, deviceID, sessionID, ownPublicKey);
}

PakeExchange PakeExchange::host(std::string_view accessCode, std::string_view deviceID, std::string_view sessionID,
                                std::string_view ownPublicKey) {
  return PakeExchange(SessionRole::Host, accessCode, deviceID, sessionID, ownPublicKey);
}

PakeExchange::PakeExchange(SessionRole role, std::string_view accessCode, std::string_view deviceID,
                           std::string_view sessionID, std::string_view ownPublicKey)
    : role_(role) {
  handle_ = CoreBoundary::withText(
      {accessCode, deviceID, sessionID, ownPublicKey}, [role](const std::vector<CoreBytes> &arguments) {
        return tolvane_pake_new(role == SessionRole::Controller ? 1 : 0, arguments[0].chars(), arguments[0].size(),
                                arguments[1].chars(), arguments[1].size(), arguments[2].chars(), arguments[2].size(),
                                arguments[3].chars(), arguments[3].size());
      });
  // A throwing constructor does not run the destructor, but here there is no handle to free.
  if (handle_ == nullptr) throw TolvaneCoreError(std::string(kRefusedCreation));
}

// Nulls the source's handle so that only one of the two objects ever frees the real one.
PakeExchange::PakeExchange(PakeExchange &&other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      role_(other.role_),
      isComplete_(other.isComplete_),
      peerPublicKey_(std::move(other.peerPublicKey_)) {}

PakeExchange &PakeExchange::operator=(PakeExchange &&other) noexcept {
  // Without this test, self-assignment would free the handle and then store the freed pointer
  // again.
  if (this != &other) {
    tolvane_pake_free(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    role_ = other.role_;
    isComplete_ = other.isComplete_;
    peerPublicKey_ = std::move(other.peerPublicKey_);
  }
  return *this;
}

PakeExchange::~PakeExchange() { tolvane_pake_free(handle_); }

std::optional<PakeMessage> PakeExchange::step(const std::optional<PakeMessage> &message) {
  if (message && !message->wireStep()) throw TolvaneCoreError(std::string(kBadStep));
  // The opening call, which has no message, goes to the core as step 0 with an absent payload. A
  // real message cannot carry 0 this far, because wireStep accepts only 1 to 3.
  const std::int32_t step = message ? message->step : 0;
  const CoreBoundary::Text payload = message ? CoreBoundary::Text(message->payload) : std::nullopt;
  StepReply reply = CoreBoundary::withText({payload}, [&](const std::vector<CoreBytes> &arguments) {
    return CoreBoundary::call<StepReply>(
        [&] { return tolvane_pake_step(handle_, step, arguments[0].chars(), arguments[0].size()); });
  });
  isComplete_ = reply.complete;
  // An empty text stands for no key. The field is assigned on each successful step, so an empty
  // key in a later reply clears one kept earlier.
  peerPublicKey_ = reply.peerPubkey.empty() ? std::nullopt : std::optional<std::string>(reply.peerPubkey);
  // Returning a member would copy it; the move hands over the payload instead.
  return std::move(reply.outgoing);
}

}  // namespace TolvaneCore
