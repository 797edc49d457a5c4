// The records of the relayed signalling frames ("ice", "sdp", "pake") and their checks.
//
// The service relays these frames from one peer to the other unchanged, so their payloads are the
// other peer's words: each is read against a strict schema (no unknown, repeated, missing or
// mistyped members, no null) and strict value rules before anything else looks at it. Passing says
// nothing about authenticity; the SDP signature and the exchange's key confirmation decide that.
//
// Pure; any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

namespace fh_proto::signaling {

// One message of the access-code exchange.
struct Pake {
  std::string session_id;
  std::int32_t step = 0;
  std::string payload;  // standard padded base64, decoded by the exchange
};

// A signed session description. The authentication members may be empty here; SDP
// authentication refuses a description without them.
struct Sdp {
  std::string session_id;
  std::string sdp_type;
  std::string sdp;
  bool restart = false;
  std::string fp;
  std::string pubkey;
  std::string sig;
  std::string mac;
};

}  // namespace fh_proto::signaling

namespace fh_proto::relay {

// One ICE candidate; an empty candidate means the peer has no further candidates.
struct Ice {
  std::string session_id;
  std::string candidate;
  std::string sdp_mid;
  std::optional<std::int32_t> sdp_m_line_index;
};

using Relay = std::variant<Ice, signaling::Sdp, signaling::Pake>;

// Why a payload was refused, as the sentence the caller answers with.
struct RelayError {
  std::string message;
};

// A payload as read from its frame: the value (holding the last of repeated members) and the
// names of its members that were given more than once.
struct Payload {
  const nlohmann::json &value;
  const std::set<std::string> &repeated;
};

// Checks `payload` as a frame of kind `type`, refusing at the first broken rule in this order:
// an object without null members; a relayed type; the kind's schema; the session id; the kind's
// member rules; for "sdp" a description type of offer or answer.
std::variant<Relay, RelayError> decode(std::string_view type, const Payload &payload);

// The member rules of one kind; the name of the first member that breaks its rule, if any.
std::optional<std::string_view> validate_ice(const Ice &ice);
std::optional<std::string_view> validate_sdp(const signaling::Sdp &sdp);
std::optional<std::string_view> validate_pake(const signaling::Pake &pake);

}  // namespace fh_proto::relay
