// The access-code exchange: SPAKE2 (symmetric form) bound to the session and both device keys,
// followed by key confirmation, in three messages: step 1 controller -> host, step 2 host ->
// controller, step 3 controller -> host.
//
// One exchange per session attempt and side; used by one thread at a time. A refused core step
// leaves the exchange failed for good, except the refusals of a finished or failed exchange,
// which change nothing. The access code, the SPAKE2 secret and every derived key are wiped when
// dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fh_identity/random_source.h"
#include "fh_identity/secret.h"
#include "fh_identity/spake2.h"

namespace fh_identity::pake {

inline constexpr std::string_view kLabel = "tamberlowen/pake/v1";
inline constexpr std::size_t kMaxPublicKeySize = 256;
inline constexpr std::size_t kMaxPayloadCharacters = 4096;

enum class Role { Controller, Host };
enum class State { New, AwaitingStep2, AwaitingStep3, Complete, Failed };

// A refusal with its sentence; `authentication` only for a failed key confirmation.
struct PakeError {
  std::string message;
  bool authentication = false;
};

// One message: its step and its payload bytes.
struct PakeMessage {
  std::int32_t step = 0;
  std::vector<std::uint8_t> payload;

  // Decodes the base64 payload text: more than 4096 characters is "payload exceeds 4096 base64
  // characters", anything but strict standard base64 "payload is not valid base64".
  static std::variant<PakeMessage, PakeError> from_base64(std::int32_t step, std::string_view payload_base64);
  std::string to_base64() const;
};

// be32(key) || key || rest.
std::vector<std::uint8_t> prefix_public_key(std::span<const std::uint8_t> key, std::span<const std::uint8_t> rest);

// What remains of a confirmed run: the session key and both confirmation tags.
struct Keys {
  Key32 session_key;
  Key32 controller_tag;
  Key32 host_tag;
};

// HKDF-SHA256 over the SPAKE2 shared key with the transcript as salt: the session key and the two
// confirmation keys, the tags (HMAC-SHA256 of the transcript); the confirmation keys are wiped.
Keys derive(const Key32 &shared_key, std::span<const std::uint8_t> transcript);

// HMAC-SHA256.
Key32 tag(const Key32 &key, std::span<const std::uint8_t> message);

class PakeExchange {
 public:
  // Creation refusals: "access code is empty after normalisation", then "deviceId, sessionId and
  // the device public key are required" (empty Device ID or session id, or an own key that is not
  // base64 of 1 to 256 bytes).
  static std::variant<std::unique_ptr<PakeExchange>, PakeError> create(Role role, std::string_view access_code,
                                                                       std::string_view device_id,
                                                                       std::string_view session_id,
                                                                       std::string_view own_public_key_base64,
                                                                       RandomSource &random = RandomSource::system());
  PakeExchange(const PakeExchange &) = delete;
  PakeExchange &operator=(const PakeExchange &) = delete;
  ~PakeExchange();

  // Feeds the peer's message, or begins (controller, no message). Answers the message to send,
  // or nothing.
  std::variant<std::optional<PakeMessage>, PakeError> step(const std::optional<PakeMessage> &message);

  // be32-prefixed label, Device ID, session id, controller key, host key, controller and host
  // SPAKE2 messages.
  std::vector<std::uint8_t> transcript(std::span<const std::uint8_t> controller_message,
                                       std::span<const std::uint8_t> host_message) const;

  // HKDF-SHA256 (no salt) of the session key with "tamberlowen/sdp-mac/v1"; only when complete,
  // else "the session key is not available until the exchange completes".
  std::variant<Key32, PakeError> sdp_mac_key() const;

  // Standard base64 of the peer's key bytes, or "" while none is stored.
  std::string peer_public_key_base64() const;

  Role role() const { return role_; }
  State state() const { return state_; }

 private:
  PakeExchange(Role role, std::span<const std::uint8_t> code, std::string device_id, std::string session_id,
               std::vector<std::uint8_t> own_public_key, RandomSource &random);

  std::variant<std::optional<PakeMessage>, PakeError> advance(const std::optional<PakeMessage> &message);
  std::variant<std::optional<PakeMessage>, PakeError> controller_begin();
  std::variant<std::optional<PakeMessage>, PakeError> controller_confirm(const PakeMessage &message);
  std::variant<std::optional<PakeMessage>, PakeError> host_answer(const PakeMessage &message);
  std::variant<std::optional<PakeMessage>, PakeError> host_confirm(const PakeMessage &message);

  Role role_;
  SecretBytes code_;
  std::string identity_;
  std::string device_id_;
  std::string session_id_;
  std::vector<std::uint8_t> own_public_key_;
  std::vector<std::uint8_t> peer_public_key_;
  std::vector<std::uint8_t> own_message_;
  std::unique_ptr<spake2::Spake2> spake2_;
  std::unique_ptr<Keys> keys_;
  State state_ = State::New;
  RandomSource &random_;
};

}  // namespace fh_identity::pake
