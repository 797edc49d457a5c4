/*
 * Runs both sides of the exchange as one state machine. step guards the state and passes the
 * message to advance, which picks the handler from role and state: controller_begin then
 * controller_confirm, or host_answer then host_confirm. Handlers leave the peer key, their own
 * SPAKE2 message and the keys in members for later steps, so their order is fixed. Both sides must
 * feed the same transcript into derive, or the tags differ and confirmation fails. Once complete,
 * sdp_mac_key works from the kept session key.
 */
#include "fh_identity/pake.h"

#include <sodium.h>

#include <stdexcept>

#include "fh_identity/access_code.h"
#include "fh_identity/base64.h"
#include "fh_identity/digest.h"

namespace fh_identity::pake {
namespace {

constexpr std::size_t kTagSize = 32;

using StepResult = std::variant<std::optional<PakeMessage>, PakeError>;

PakeError malformed() { return {"payload is malformed"}; }
PakeError spake2_rejected() { return {"spake2 rejected the peer message"}; }
PakeError failed_earlier() { return {"the exchange failed earlier and cannot continue"}; }

void append_be32(std::vector<std::uint8_t> &out, std::size_t length) {
  // A length cut to 32 bits could make two different fields encode alike, so it is refused. 300 is
  // written as 00 00 01 2C.
  if (length > 0xFFFFFFFFu) throw std::length_error("field too long for be32");
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(length >> shift));
}

// The length prefix marks where a field ends: without it "ab", "c" and "a", "bc" would give the
// same transcript.
void append_field(std::vector<std::uint8_t> &out, std::span<const std::uint8_t> field) {
  append_be32(out, field.size());
  out.insert(out.end(), field.begin(), field.end());
}

// The key and what follows it in a step-1 or step-2 payload, or nothing when the length prefix is
// short, names 0 or more than 256 bytes, or runs past the payload.
struct KeyedPayload {
  // Both spans point into the payload and are valid only while the message lives.
  std::span<const std::uint8_t> key;
  std::span<const std::uint8_t> rest;
};
std::optional<KeyedPayload> split_keyed(std::span<const std::uint8_t> payload) {
  if (payload.size() < 4) return std::nullopt;
  const std::size_t length = (std::size_t{payload[0]} << 24) | (std::size_t{payload[1]} << 16) |
                             (std::size_t{payload[2]} << 8) | std::size_t{payload[3]};
  // Subtracting 4 relies on the size check above. With 100 bytes in all, a prefix of 96 passes
  // with an empty rest and 97 is refused.
  if (length == 0 || length > kMaxPublicKeySize || payload.size() - 4 < length) return std::nullopt;
  return KeyedPayload{payload.subspan(4, length), payload.subspan(4 + length)};
}

}  // namespace

std::variant<PakeMessage, PakeError> PakeMessage::from_base64(std::int32_t step, std::string_view payload_base64) {
  // Measured before decoding, so an oversized text costs no decoding work.
  if (payload_base64.size() > kMaxPayloadCharacters) {
    return PakeError{"payload exceeds " + std::to_string(kMaxPayloadCharacters) + " base64 characters"};
  }
  auto bytes = base64::decode(payload_base64);
  if (!bytes) return PakeError{"payload is not valid base64"};
  return PakeMessage{step, std::move(*bytes)};
}

std::string PakeMessage::to_base64() const { return base64::encode(payload); }

std::vector<std::uint8_t> prefix_public_key(std::span<const std::uint8_t> key, std::span<const std::uint8_t> rest) {
  std::vector<std::uint8_t> out;
  out.reserve(4 + key.size() + rest.size());
  append_field(out, key);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

Key32 tag(const Key32 &key, std::span<const std::uint8_t> message) { return digest::hmac_sha256(key.span(), message); }

Keys derive(const Key32 &shared_key, std::span<const std::uint8_t> transcript) {
  // With the transcript as salt, a difference in ids, device keys or messages changes all the keys
  // derived below.
  const Key32 prk = digest::hkdf_extract(transcript, shared_key.span());
  const std::string label(kLabel);
  Keys keys;
  digest::hkdf_expand(prk, label + " session-key", keys.session_key.span());
  Key32 controller_confirm;
  Key32 host_confirm;
  // Each side has its own label, so its tag differs from the other's and one sent back unchanged
  // does not confirm.
  digest::hkdf_expand(prk, label + " confirm tamberlowen-controller", controller_confirm.span());
  digest::hkdf_expand(prk, label + " confirm tamberlowen-host", host_confirm.span());
  keys.controller_tag = tag(controller_confirm, transcript);
  keys.host_tag = tag(host_confirm, transcript);
  // controller_confirm and host_confirm are wiped as they go out of scope.
  return keys;
}

std::variant<std::unique_ptr<PakeExchange>, PakeError> PakeExchange::create(Role role, std::string_view access_code,
                                                                            std::string_view device_id,
                                                                            std::string_view session_id,
                                                                            std::string_view own_public_key_base64,
                                                                            RandomSource &random) {
  std::string normalized = access_code::normalize(access_code);
  SecretBytes code(digest::as_bytes(normalized));
  // The ordinary string would leave the code behind in memory when freed, so it is overwritten
  // before the first return.
  sodium_memzero(normalized.data(), normalized.size());
  if (code.size() == 0) return PakeError{"access code is empty after normalisation"};

  const PakeError missing{"deviceId, sessionId and the device public key are required"};
  if (device_id.empty() || session_id.empty()) return missing;
  auto own_key = base64::decode(own_public_key_base64);
  if (!own_key || own_key->empty() || own_key->size() > kMaxPublicKeySize) return missing;

  return std::unique_ptr<PakeExchange>(new PakeExchange(role, code.span(), std::string(device_id),
                                                        std::string(session_id), std::move(*own_key), random));
}

// Members are initialised in the order they are declared, and identity_ must stay declared ahead
// of device_id_ and session_id_: it reads the parameters that those two move from. Both sides need
// the same identity_, and so the same ids. random_ is a reference, so its source must outlive the
// exchange.
PakeExchange::PakeExchange(Role role, std::span<const std::uint8_t> code, std::string device_id, std::string session_id,
                           std::vector<std::uint8_t> own_public_key, RandomSource &random)
    : role_(role),
      code_(code),
      identity_(std::string(kLabel) + "|" + device_id + "|" + session_id),
      device_id_(std::move(device_id)),
      session_id_(std::move(session_id)),
      own_public_key_(std::move(own_public_key)),
      random_(random) {}

PakeExchange::~PakeExchange() = default;

std::vector<std::uint8_t> PakeExchange::transcript(std::span<const std::uint8_t> controller_message,
                                                   std::span<const std::uint8_t> host_message) const {
  const bool controller = role_ == Role::Controller;
  std::vector<std::uint8_t> out;
  append_field(out, digest::as_bytes(kLabel));
  append_field(out, digest::as_bytes(device_id_));
  append_field(out, digest::as_bytes(session_id_));
  // Keys are ordered by role, not by own and peer, so both sides produce the same bytes. The peer
  // key must be stored before the call, or its field is empty.
  append_field(out, controller ? own_public_key_ : peer_public_key_);
  append_field(out, controller ? peer_public_key_ : own_public_key_);
  append_field(out, controller_message);
  append_field(out, host_message);
  return out;
}

StepResult PakeExchange::step(const std::optional<PakeMessage> &message) {
  // A finished exchange returns here, ahead of the failure path, so a stray late message does not
  // discard its keys.
  if (state_ == State::Complete) return PakeError{"the exchange has already finished"};
  if (state_ == State::Failed) return failed_earlier();
  StepResult result;
  try {
    result = advance(message);
  } catch (...) {
    // A fault mid-step leaves nothing half-done behind.
    state_ = State::Failed;
    spake2_.reset();
    keys_.reset();
    throw;
  }
  if (std::holds_alternative<PakeError>(result)) {
    state_ = State::Failed;
    spake2_.reset();
    keys_.reset();
  }
  return result;
}

StepResult PakeExchange::advance(const std::optional<PakeMessage> &message) {
  const std::int32_t got = message ? message->step : 0;
  std::int32_t expected = 0;
  if (role_ == Role::Controller) {
    expected = state_ == State::New ? 0 : 2;
  } else {
    expected = state_ == State::New ? 1 : 3;
  }
  // Neither a message where none is expected nor none where one is, nor one of another step.
  if (got != expected || message.has_value() != (expected != 0)) {
    return PakeError{"unexpected step " + std::to_string(got) + ", expected " + std::to_string(expected)};
  }
  switch (expected) {
    case 0:
      return controller_begin();
    case 2:
      return controller_confirm(*message);
    case 1:
      return host_answer(*message);
    default:
      return host_confirm(*message);
  }
}

StepResult PakeExchange::controller_begin() {
  spake2_ = std::make_unique<spake2::Spake2>(code_.span(), digest::as_bytes(identity_), random_);
  own_message_.assign(spake2_->message().begin(), spake2_->message().end());
  state_ = State::AwaitingStep2;
  return std::optional<PakeMessage>(PakeMessage{1, prefix_public_key(own_public_key_, own_message_)});
}

StepResult PakeExchange::controller_confirm(const PakeMessage &message) {
  const auto keyed = split_keyed(message.payload);
  if (!keyed || keyed->rest.size() < spake2::kMessageSize) return malformed();
  peer_public_key_.assign(keyed->key.begin(), keyed->key.end());
  const auto peer_message = keyed->rest.first(keyed->rest.size() - kTagSize);
  const auto host_tag = keyed->rest.last(kTagSize);

  // A message equal to our own is an echo, not the result of the host's own run, so it is refused
  // before finish.
  if (std::equal(peer_message.begin(), peer_message.end(), own_message_.begin(), own_message_.end())) {
    return spake2_rejected();
  }
  if (!spake2_) return failed_earlier();
  const auto shared = spake2_->finish(peer_message);
  spake2_.reset();
  if (!shared) return spake2_rejected();

  auto keys = std::make_unique<Keys>(derive(*shared, transcript(own_message_, peer_message)));
  // A different access code leads to a different shared key and so to another tag. The check comes
  // before step 3 is built, so the controller's tag goes out only to a host that has shown it
  // knows the code.
  if (!keys->host_tag.equals(host_tag)) {
    return PakeError{"confirmation failed: the access code does not match", true};
  }
  PakeMessage step3{3, std::vector<std::uint8_t>(keys->controller_tag.data(), keys->controller_tag.data() + kTagSize)};
  keys_ = std::move(keys);
  // The controller finishes without hearing whether the host accepts step 3.
  state_ = State::Complete;
  return std::optional<PakeMessage>(std::move(step3));
}

StepResult PakeExchange::host_answer(const PakeMessage &message) {
  const auto keyed = split_keyed(message.payload);
  if (!keyed || keyed->rest.empty()) return malformed();
  peer_public_key_.assign(keyed->key.begin(), keyed->key.end());
  const auto peer_message = keyed->rest;

  spake2_ = std::make_unique<spake2::Spake2>(code_.span(), digest::as_bytes(identity_), random_);
  own_message_.assign(spake2_->message().begin(), spake2_->message().end());
  if (std::equal(peer_message.begin(), peer_message.end(), own_message_.begin(), own_message_.end())) {
    return spake2_rejected();
  }
  const auto shared = spake2_->finish(peer_message);
  spake2_.reset();
  if (!shared) return spake2_rejected();

  // The peer's message goes first here but second in controller_confirm, as the controller's
  // message leads on both sides. The keys are held unconfirmed until host_confirm, and sdp_mac_key
  // refuses to use them before that.
  keys_ = std::make_unique<Keys>(derive(*shared, transcript(peer_message, own_message_)));
  std::vector<std::uint8_t> rest = own_message_;
  rest.insert(rest.end(), keys_->host_tag.data(), keys_->host_tag.data() + kTagSize);
  state_ = State::AwaitingStep3;
  return std::optional<PakeMessage>(PakeMessage{2, prefix_public_key(own_public_key_, rest)});
}

StepResult PakeExchange::host_confirm(const PakeMessage &message) {
  if (!keys_) return failed_earlier();
  if (message.payload.size() != kTagSize) return malformed();
  if (!keys_->controller_tag.equals(message.payload)) {
    return PakeError{"confirmation failed: the access code does not match", true};
  }
  state_ = State::Complete;
  // An empty optional means success with nothing to send, unlike a PakeError.
  return std::optional<PakeMessage>();
}

std::variant<Key32, PakeError> PakeExchange::sdp_mac_key() const {
  if (state_ != State::Complete || !keys_) {
    return PakeError{"the session key is not available until the exchange completes"};
  }
  // Starts from the stored session key on each call, so repeated calls give the same key, as does
  // the other side.
  const Key32 prk = digest::hkdf_extract({}, keys_->session_key.span());
  Key32 key;
  digest::hkdf_expand(prk, "tamberlowen/sdp-mac/v1", key.span());
  return key;
}

// Before Complete these are bytes the peer sent but has not confirmed, and they stay stored after
// a failure, so check state() first.
std::string PakeExchange::peer_public_key_base64() const { return base64::encode(peer_public_key_); }

}  // namespace fh_identity::pake
