/*
 * Turns a session description into a sorted fingerprint list, binds that list to a session id and
 * description type, and authenticates the result with a MAC and a device signature. The sender's
 * path runs from the fingerprints through the payload and signing message to the MAC; the receiver
 * rebuilds the same bytes from its own copy of the description and compares. Both sides share the
 * same helpers, so a change to trimming, ordering or separators changes what is signed and breaks
 * agreement with peers that lack it. Failures come back as error values, and nothing is kept
 * between calls.
 */
#include "fh_identity/sdp.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "fh_identity/base64.h"
#include "fh_identity/digest.h"
#include "fh_identity/signing.h"
#include "fh_session/input.h"

namespace fh_identity::sdp {
namespace {

constexpr std::string_view kFingerprintTag = "a=fingerprint:";
// Matched as a prefix of a line, whereas the end marker below must equal the whole trimmed line.
constexpr std::string_view kCandidateTag = "a=candidate";
constexpr std::string_view kEndOfCandidates = "a=end-of-candidates";

// The code points with Unicode's White_Space property. U+200B and U+FEFF are not among them, so
// they stay part of a value.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point starting at `at` and its length in bytes; an invalid sequence reads as one
// byte U+FFFD, which is not white space.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  // The lead byte's high bits give the sequence length; 0 marks a stray continuation byte or an
  // impossible lead.
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || text.size() - at < length) return {0xFFFD, 1};
  // The mask drops the length bits, and each continuation byte then adds six more. For C2 A0 the
  // lead gives 0xC2 & 0x1F = 2, and (2 << 6) | 0x20 = 0xA0, a no-break space.
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return {0xFFFD, 1};
    value = (value << 6) | (next & 0x3F);
  }
  return {value, length};
}

// The byte length of the last code point ending at `end`, for walking backwards.
std::size_t last_code_point_start(std::string_view text, std::size_t end) {
  // Needs `end` to be at least 1, or the subtraction wraps. The result is an index into the text.
  std::size_t start = end - 1;
  // Steps back over at most three continuation bytes, since a UTF-8 sequence has at most four
  // bytes.
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
    --start;
  return start;
}

// Returns a view into the same bytes, so the result lives only as long as the caller's text.
std::string_view trim_leading(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto [c, length] = decode_at(text, at);
    if (!is_white_space(c)) break;
    at += length;
  }
  return text.substr(at);
}

std::string_view trim_trailing(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t start = last_code_point_start(text, end);
    const auto [c, length] = decode_at(text, start);
    // The decoded sequence must end exactly at `end`. For a space followed by a stray 0x80, the
    // walk back lands on the space, whose length 1 does not reach `end`, so trimming stops and the
    // stray byte is kept.
    if (start + length != end || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_trailing(trim_leading(text)); }

// Shared by the signing and verifying paths so that both build identical text. The checks run in a
// fixed order: an empty id or type gives Required before either format rule is consulted, and the
// list is looked at last.
std::variant<std::string, SdpAuthError> checked_payload(std::string_view session_id, std::string_view sdp_type,
                                                        std::string_view fingerprint_list) {
  if (session_id.empty() || sdp_type.empty()) return SdpAuthError::Required;
  if (!fh_session::input::session_id(session_id)) return SdpAuthError::SessionId;
  if (!fh_session::input::sdp_type(sdp_type)) return SdpAuthError::SdpType;
  if (fingerprint_list.empty()) return SdpAuthError::NoFingerprint;
  std::string out;
  out.reserve(session_id.size() + sdp_type.size() + fingerprint_list.size() + 2);
  out.append(session_id).append("|").append(sdp_type).append("|").append(fingerprint_list);
  return out;
}

// The public key check of the receiver: the text must canonicalise and already be canonical.
bool is_canonical_key(std::string_view text) {
  // A compressed-point key parses, but it re-encodes to the longer uncompressed form and so fails
  // the comparison.
  auto canonical = signing::canonical_public_key(text);
  const auto *key = std::get_if<std::string>(&canonical);
  return key != nullptr && *key == text;
}

}  // namespace

std::string_view text(SdpAuthError error) {
  using fh_session::input::InputError;
  switch (error) {
    case SdpAuthError::NoFingerprint:
      return "the SDP carries no a=fingerprint attribute";
    case SdpAuthError::NotWellFormed:
      return "the SDP contains a NUL byte or a carriage return that does not end a line";
    case SdpAuthError::Required:
      return "sessionId and sdpType are required";
    case SdpAuthError::SessionId:
      return fh_session::input::text(InputError::SessionId);
    case SdpAuthError::SdpType:
      return fh_session::input::text(InputError::SdpType);
    case SdpAuthError::ExpectedKey:
      return "the expected peer key is missing or is not a canonical P-256 key";
    case SdpAuthError::FingerprintMismatch:
      return "the signed fingerprints are not the ones in the SDP";
    case SdpAuthError::PublicKey:
      return signing::kPublicKeyRefusal;
    case SdpAuthError::SignatureEncoding:
      return signing::text(signing::VerifyError::SignatureEncoding);
    case SdpAuthError::SignatureMismatch:
      return signing::text(signing::VerifyError::Mismatch);
    case SdpAuthError::WrongSigner:
      return "the SDP was signed by a device key that is not the expected peer's";
    case SdpAuthError::NoMac:
      return "the sdp carries no mac";
    case SdpAuthError::MacMismatch:
      return "the mac does not match the access-code exchange of this session";
  }
  // Reached only by a value outside the enumerators, as every one of them returns above.
  return "the SDP could not be authenticated";
}

bool is_well_formed(std::string_view sdp) {
  for (std::size_t i = 0; i < sdp.size(); ++i) {
    if (sdp[i] == '\0') return false;
    // Lines are split at line feeds alone, so a lone carriage return would otherwise remain inside
    // a line. "a\r\n" passes; "a\r" and "a\rb" do not.
    if (sdp[i] == '\r' && (i + 1 == sdp.size() || sdp[i + 1] != '\n')) return false;
  }
  return true;
}

// Collects values from the whole description, whichever section they stand in. Letter case is
// kept, so two spellings of one hash count as two values.
std::variant<std::string, SdpAuthError> fingerprints(std::string_view sdp) {
  if (!is_well_formed(sdp)) return SdpAuthError::NotWellFormed;
  // The views point into `sdp`, which must outlive the set.
  std::set<std::string_view> values;  // ordered bytewise, duplicates once
  std::size_t start = 0;
  // The bound includes the size itself: after a final line feed `start` equals the size, substr
  // yields an empty line, and the missing newline ends the loop.
  while (start <= sdp.size()) {
    const std::size_t newline = sdp.find('\n', start);
    std::string_view line =
        sdp.substr(start, newline == std::string_view::npos ? std::string_view::npos : newline - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim_leading(line);
    if (line.starts_with(kFingerprintTag)) {
      const std::string_view value = trim(line.substr(kFingerprintTag.size()));
      if (!value.empty()) values.insert(value);
    }
    if (newline == std::string_view::npos) break;
    start = newline + 1;
  }
  if (values.empty()) return SdpAuthError::NoFingerprint;
  std::string list;
  // Values b, a, b come out as "a\nb". No value can contain a line feed, so the separator is
  // unambiguous.
  for (const auto value : values) {
    if (!list.empty()) list += '\n';
    list.append(value);
  }
  return list;
}

std::variant<std::string, SdpAuthError> payload(std::string_view session_id, std::string_view sdp_type,
                                                std::string_view fingerprint_list) {
  return checked_payload(session_id, sdp_type, fingerprint_list);
}

std::variant<std::vector<std::uint8_t>, SdpAuthError> message_to_sign(std::string_view session_id,
                                                                      std::string_view sdp_type,
                                                                      std::string_view fingerprint_list) {
  auto body = checked_payload(session_id, sdp_type, fingerprint_list);
  if (auto *error = std::get_if<SdpAuthError>(&body)) return *error;
  auto message = signing::signing_message(signing::SigningPurpose::Sdp, digest::as_bytes(std::get<std::string>(body)));
  // The payload is never empty here, so the purpose's one refusal cannot happen.
  return std::move(std::get<std::vector<std::uint8_t>>(message));
}

// The tag is itself held in a Key32, so its bytes are zeroed when it is dropped.
Key32 mac_over(const Key32 &key, std::span<const std::uint8_t> message) {
  return digest::hmac_sha256(key.span(), message);
}

std::variant<Signable, SdpAuthError> signable(const Key32 &key, std::string_view session_id, std::string_view sdp_type,
                                              std::string_view sdp) {
  // Runs before the id and type checks, so a description without fingerprints is reported as such
  // even when the session id is also bad.
  auto list = fingerprints(sdp);
  if (auto *error = std::get_if<SdpAuthError>(&list)) return *error;
  auto message = message_to_sign(session_id, sdp_type, std::get<std::string>(list));
  if (auto *error = std::get_if<SdpAuthError>(&message)) return *error;
  // Must be computed before the return statement moves the message out.
  const Key32 mac = mac_over(key, std::get<std::vector<std::uint8_t>>(message));
  return Signable{std::move(std::get<std::string>(list)), std::move(std::get<std::vector<std::uint8_t>>(message)),
                  base64::encode(mac.span())};
}

std::variant<Verified, SdpAuthError> verify(const Key32 &key, std::string_view session_id, std::string_view sdp_type,
                                            std::string_view sdp, const SignatureRecord &signature,
                                            std::string_view expected_pubkey) {
  // Tested before the description is read, so an empty `fp` gives NoFingerprint even if the
  // description is malformed.
  if (signature.fp.empty()) return SdpAuthError::NoFingerprint;
  auto list = fingerprints(sdp);
  if (auto *error = std::get_if<SdpAuthError>(&list)) return *error;
  // A bytewise comparison: the sender's order, separators and letter case must match the list
  // derived here.
  if (std::get<std::string>(list) != signature.fp) return SdpAuthError::FingerprintMismatch;
  // The caller's expected key is checked before the presented one, so a bad expectation is not
  // reported as the peer's bad key.
  if (!is_canonical_key(expected_pubkey)) return SdpAuthError::ExpectedKey;
  if (!is_canonical_key(signature.pubkey)) return SdpAuthError::PublicKey;
  // Comparing text is enough because both keys are canonical by now, and equal keys then have
  // equal text.
  if (signature.pubkey != expected_pubkey) return SdpAuthError::WrongSigner;

  auto body = checked_payload(session_id, sdp_type, std::get<std::string>(list));
  if (auto *error = std::get_if<SdpAuthError>(&body)) return *error;
  const auto &payload_text = std::get<std::string>(body);
  auto message = signing::signing_message(signing::SigningPurpose::Sdp, digest::as_bytes(payload_text));

  if (signature.mac.empty()) return SdpAuthError::NoMac;
  // A tag that does not decode gets the same answer as a wrong one.
  const auto tag = base64::decode(signature.mac);
  // Constant-time comparison; only a 32-byte tag can match.
  if (!tag || !mac_over(key, std::get<std::vector<std::uint8_t>>(message)).equals(*tag)) {
    return SdpAuthError::MacMismatch;
  }

  // Takes the payload rather than `message`, because signing::verify adds the purpose prefix
  // itself; passing `message` would prefix it twice.
  auto checked =
      signing::verify(signing::SigningPurpose::Sdp, digest::as_bytes(payload_text), signature.pubkey, signature.sig);
  if (std::holds_alternative<signing::Verified>(checked)) return Verified{};
  if (const auto *error = std::get_if<signing::VerifyError>(&checked)) {
    switch (*error) {
      case signing::VerifyError::PublicKey:
        return SdpAuthError::PublicKey;
      case signing::VerifyError::SignatureEncoding:
        return SdpAuthError::SignatureEncoding;
      case signing::VerifyError::Mismatch:
        return SdpAuthError::SignatureMismatch;
    }
  }
  // signing_message cannot refuse a non-empty sdp payload.
  throw std::logic_error("sdp signing message refused");
}

// Copies the description line by line, each with its own line ending, and skips candidate lines
// whole. "v=0\r\na=candidate:1\r\na=mid:0\r\n" becomes "v=0\r\na=mid:0\r\n".
std::variant<std::string, SdpAuthError> without_candidates(std::string_view sdp) {
  if (!is_well_formed(sdp)) return SdpAuthError::NotWellFormed;
  std::string out;
  out.reserve(sdp.size());
  std::size_t start = 0;
  while (start < sdp.size()) {
    const std::size_t newline = sdp.find('\n', start);
    // The piece includes its line feed, so a dropped line leaves no blank line behind; a last line
    // without one runs to the end of the text.
    const std::size_t end = newline == std::string_view::npos ? sdp.size() : newline + 1;
    const std::string_view piece = sdp.substr(start, end - start);
    // The piece still carries its line ending, which trim removes as white space before the
    // equality test.
    const bool candidate = trim_leading(piece).starts_with(kCandidateTag) || trim(piece) == kEndOfCandidates;
    if (!candidate) out.append(piece);
    start = end;
  }
  return out;
}

}  // namespace fh_identity::sdp
