/*
 * Passes session descriptions to the core's C functions and decodes the JSON replies through small
 * reply structs. The sender calls sign, which runs signable and then the device signer; the
 * receiver calls verify, and later requireInstalled with the list that was verified. Except in
 * withoutCandidates, a description reaches the core only after requireWellFormed has accepted it.
 * The exchange handle is borrowed from the PakeExchange and never freed here.
 */
#include "TolvaneCore/SdpAuth.h"

#include "TolvaneCore/Base64.h"
#include "TolvaneCore/CoreBoundary.h"
#include "tolvane_core.h"

namespace TolvaneCore::SdpAuth {
namespace {

struct FingerprintsReply {
  std::string fp;
};
void from_json(const nlohmann::json &json, FingerprintsReply &record) { json.at("fp").get_to(record.fp); }

struct StrippedReply {
  std::string sdp;
};
void from_json(const nlohmann::json &json, StrippedReply &record) { json.at("sdp").get_to(record.sdp); }

struct SigningReply {
  std::string fp, message, mac;
};
void from_json(const nlohmann::json &json, SigningReply &record) {
  json.at("fp").get_to(record.fp);
  json.at("message").get_to(record.message);
  json.at("mac").get_to(record.mac);
}

struct VerifyReply {
  bool verified = false;
};
void from_json(const nlohmann::json &json, VerifyReply &record) { json.at("verified").get_to(record.verified); }

// Does not check the text's form itself, so callers must run requireWellFormed first, as
// fingerprints and requireInstalled do.
std::string coreFingerprints(std::string_view sdp) {
  return CoreBoundary::withText({sdp}, [](const std::vector<CoreBytes> &arguments) {
    return CoreBoundary::call<FingerprintsReply>(
               [&] { return tolvane_sdp_fingerprints(arguments[0].chars(), arguments[0].size()); })
        .fp;
  });
}

}  // namespace

void requireWellFormed(std::string_view sdp) {
  for (std::size_t i = 0; i < sdp.size(); ++i) {
    // The end-of-text test comes before sdp[i + 1] is read, which keeps the index in range.
    // "a\r\n" passes, while "a\r" and "a\r\r\n" raise; a line feed on its own is accepted.
    if (sdp[i] == '\0' || (sdp[i] == '\r' && (i + 1 == sdp.size() || sdp[i + 1] != '\n'))) {
      throw TolvaneCoreError(std::string(kNotWellFormed));
    }
  }
}

std::string fingerprints(std::string_view sdp) {
  requireWellFormed(sdp);
  return coreFingerprints(sdp);
}

Signable signable(const PakeExchange &pake, std::string_view sessionID, std::string_view sdpType,
                  std::string_view sdp) {
  requireWellFormed(sdp);
  const SigningReply reply =
      CoreBoundary::withText({sessionID, sdpType, sdp}, [&](const std::vector<CoreBytes> &arguments) {
        return CoreBoundary::call<SigningReply>([&] {
          return tolvane_sdp_signing_message(pake.handle(), arguments[0].chars(), arguments[0].size(),
                                             arguments[1].chars(), arguments[1].size(), arguments[2].chars(),
                                             arguments[2].size());
        });
      });
  // The core returns the message as base64 inside JSON, but the signer needs the exact bytes, so
  // it is decoded here. The fingerprint list and the MAC stay as the core wrote them.
  auto message = Base64::decode(reply.message);
  if (!message) throw TolvaneCoreError(std::string(kUndecodableMessage));
  return Signable{reply.fp, SigningMessage{std::move(*message)}, reply.mac};
}

SdpSignature sign(const PakeExchange &pake, std::string_view sessionID, std::string_view sdpType, std::string_view sdp,
                  DeviceMessageSigner &signer, std::string_view pubkey) {
  // Building the message first means that a refused description raises before the signer is
  // called.
  Signable parts = signable(pake, sessionID, sdpType, sdp);
  std::string signature = signer.signatureBase64(parts.message);
  return SdpSignature{std::move(parts.fingerprints), std::string(pubkey), std::move(signature), std::move(parts.mac)};
}

void verify(const PakeExchange &pake, std::string_view sessionID, std::string_view sdpType, std::string_view sdp,
            const SdpSignature &signature, std::string_view expectedPubkey) {
  requireWellFormed(sdp);
  // The order of this list fixes the indices below: 0 to 2 are the session, type and description,
  // 3 to 6 the four signature fields, and 7 the expected key. The key the sender claims (4) and
  // the expected key (7) are separate arguments, so swapping them would still compile.
  const VerifyReply reply = CoreBoundary::withText(
      {sessionID, sdpType, sdp, signature.fingerprints, signature.pubkey, signature.signature, signature.mac,
       expectedPubkey},
      [&](const std::vector<CoreBytes> &a) {
        return CoreBoundary::call<VerifyReply>([&] {
          return tolvane_sdp_verify(pake.handle(), a[0].chars(), a[0].size(), a[1].chars(), a[1].size(), a[2].chars(),
                                    a[2].size(), a[3].chars(), a[3].size(), a[4].chars(), a[4].size(), a[5].chars(),
                                    a[5].size(), a[6].chars(), a[6].size(), a[7].chars(), a[7].size());
        });
      });
  // A reply that decodes without error can still say false, so returning from the call is not
  // enough to count as verified.
  if (!reply.verified) throw TolvaneCoreError(std::string(kNotVerified));
}

std::string withoutCandidates(std::string_view sdp) {
  return CoreBoundary::withText({sdp}, [](const std::vector<CoreBytes> &arguments) {
    return CoreBoundary::call<StrippedReply>(
               [&] { return tolvane_sdp_without_candidates(arguments[0].chars(), arguments[0].size()); })
        .sdp;
  });
}

void requireInstalled(std::string_view verified, const std::optional<std::string> &installedSDP) {
  if (!installedSDP) throw TolvaneCoreError(std::string(kNoRemoteDescription));
  requireWellFormed(*installedSDP);
  // Compares two list texts byte for byte, so the verified list must be in the form the core
  // writes, not copied from a line of the description. A different order or spelling of the same
  // fingerprints counts as a mismatch.
  if (coreFingerprints(*installedSDP) != verified) throw TolvaneCoreError(std::string(kInstalledMismatch));
}

}  // namespace TolvaneCore::SdpAuth
