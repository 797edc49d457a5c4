// Authentication of session descriptions: the sender's fingerprint list, the exact bytes its
// device key signs and the exchange's key MACs, and the receiver's checks in their fixed order.
//
// A description's fingerprint list is every distinct "a=fingerprint:" value (rest of the line,
// trimmed), sorted bytewise and joined by line feeds. The signed message is "tamberlowen/sdp/v1|"
// + session id + "|" + type + "|" + list; the MAC is HMAC-SHA256 under the exchange's SDP MAC key
// over the same bytes. Pure; any thread; nothing is stored.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fh_identity/secret.h"

namespace fh_identity::sdp {

enum class SdpAuthError {
  NoFingerprint,        // "the SDP carries no a=fingerprint attribute"
  NotWellFormed,        // "the SDP contains a NUL byte or a carriage return that does not end a line"
  Required,             // "sessionId and sdpType are required"
  SessionId,            // the session id rule's text
  SdpType,              // the description type rule's text
  ExpectedKey,          // "the expected peer key is missing or is not a canonical P-256 key"
  FingerprintMismatch,  // "the signed fingerprints are not the ones in the SDP"
  PublicKey,            // "pubkey is not base64 of a P-256 DER SPKI key"
  SignatureEncoding,    // "sig is not base64 of an ASN.1 DER signature"
  SignatureMismatch,    // "the signature does not verify against the presented pubkey"
  WrongSigner,          // "the SDP was signed by a device key that is not the expected peer's"
  NoMac,                // "the sdp carries no mac"
  MacMismatch,          // "the mac does not match the access-code exchange of this session"
};
std::string_view text(SdpAuthError error);

// No NUL byte, and every carriage return directly followed by a line feed.
bool is_well_formed(std::string_view sdp);

// The fingerprint list; NotWellFormed or NoFingerprint.
std::variant<std::string, SdpAuthError> fingerprints(std::string_view sdp);

// session id + "|" + type + "|" + list, after the session id, type and list checks.
std::variant<std::string, SdpAuthError> payload(std::string_view session_id, std::string_view sdp_type,
                                                std::string_view fingerprint_list);

// The signing message of purpose "sdp" over the payload.
std::variant<std::vector<std::uint8_t>, SdpAuthError> message_to_sign(std::string_view session_id,
                                                                      std::string_view sdp_type,
                                                                      std::string_view fingerprint_list);

// HMAC-SHA256 of the message under the SDP MAC key.
Key32 mac_over(const Key32 &key, std::span<const std::uint8_t> message);

struct Signable {
  std::string fingerprints;
  std::vector<std::uint8_t> message;
  std::string mac_base64;
};
std::variant<Signable, SdpAuthError> signable(const Key32 &key, std::string_view session_id, std::string_view sdp_type,
                                              std::string_view sdp);

// What the sender attached to its description.
struct SignatureRecord {
  std::string_view fp;
  std::string_view pubkey;
  std::string_view sig;
  std::string_view mac;
};

struct Verified {};

// The receiver's checks, first failure deciding: fp present and equal to the description's list;
// both keys canonical and equal; the message; the MAC (before the signature); the signature.
std::variant<Verified, SdpAuthError> verify(const Key32 &key, std::string_view session_id, std::string_view sdp_type,
                                            std::string_view sdp, const SignatureRecord &signature,
                                            std::string_view expected_pubkey);

// The description without "a=candidate" lines and "a=end-of-candidates"; every other byte kept.
std::variant<std::string, SdpAuthError> without_candidates(std::string_view sdp);

}  // namespace fh_identity::sdp
