// Authentication of session descriptions between the two peers of a session: the sender signs the
// description's fingerprint list with its device key and MACs it with the access-code exchange's
// key; the receiver checks both, and later that the peer connection installed exactly the verified
// fingerprints.
//
// Every operation raises TolvaneCoreError (the core's refusal text, no kind). The operations that
// take a PakeExchange use its handle: main thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "TolvaneCore/DeviceMessageSigner.h"
#include "TolvaneCore/PakeExchange.h"
#include "TolvaneCore/SdpSignature.h"
#include "TolvaneCore/SigningMessage.h"

namespace TolvaneCore::SdpAuth {

inline constexpr std::string_view kNotWellFormed =
    "the SDP contains a NUL byte or a carriage return that does not end a line";
inline constexpr std::string_view kUndecodableMessage = "the shared core returned an undecodable signing message";
inline constexpr std::string_view kNotVerified = "the shared core did not verify the SDP signature";
inline constexpr std::string_view kNoRemoteDescription = "the peer connection reports no remote description";
inline constexpr std::string_view kInstalledMismatch =
    "the fingerprints the peer connection installed are not the ones that were verified";

// What the sender signs: the fingerprint list, the exact signed message and the MAC (base64).
struct Signable {
  std::string fingerprints;
  SigningMessage message;
  std::string mac;

  bool operator==(const Signable &) const = default;
};

// Raises kNotWellFormed for a NUL byte or a carriage return not followed by a line feed.
void requireWellFormed(std::string_view sdp);
std::string fingerprints(std::string_view sdp);
Signable signable(const PakeExchange &pake, std::string_view sessionID, std::string_view sdpType, std::string_view sdp);
// signable, then the device signature over the message; `pubkey` (this device's canonical key) is
// passed through unchanged. The signer's errors pass through.
SdpSignature sign(const PakeExchange &pake, std::string_view sessionID, std::string_view sdpType, std::string_view sdp,
                  DeviceMessageSigner &signer, std::string_view pubkey);
// Returns only when the core verified the description against the expected canonical peer key.
void verify(const PakeExchange &pake, std::string_view sessionID, std::string_view sdpType, std::string_view sdp,
            const SdpSignature &signature, std::string_view expectedPubkey);
std::string withoutCandidates(std::string_view sdp);
// Raises unless the installed description carries exactly the verified fingerprint list.
void requireInstalled(std::string_view verified, const std::optional<std::string> &installedSDP);

}  // namespace TolvaneCore::SdpAuth
