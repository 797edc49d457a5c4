/*
 * Follows an SDP from signing on one side of a completed access-code exchange to verification on
 * the other, then to the comparison with what the peer connection installed. The fixture holds
 * both exchanges and their keys; complete() must run before anything is signed or verified. The
 * remaining tests cover the refusals, including text checks that come before the state of the
 * exchange is considered, and the removal of candidates.
 */
#include <gtest/gtest.h>

#include "TolvaneCore/SdpAuth.h"
#include "TolvaneCore/TolvaneCoreError.h"
#include "WrapperTestKey.h"

namespace {

using namespace TolvaneCore;
using wrapper_test::TestSigner;

constexpr const char *kDeviceID = "123456789";
constexpr const char *kSessionID = "0123456789abcdef0123456789abcdef";
// Holds one fingerprint, one media line and both kinds of candidate line, each ended by CRLF.
constexpr const char *kSdp =
    "v=0\r\na=fingerprint:sha-256 AB:CD\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\na=candidate:1 1 udp 1 127.0.0.1 9 typ "
    "host\r\na=end-of-candidates\r\n";

std::string errorText(const std::function<void()> &body) {
  try {
    body();
  } catch (const TolvaneCoreError &error) {
    // Checked for each error caught here: SDP refusals carry no kind, so none of them counts as an
    // authentication failure.
    EXPECT_FALSE(error.kind().has_value());
    return error.message();
  }
  return "no error";
}

// GoogleTest builds a new fixture for each test, so exchanges start unfinished. The keys are
// declared before the exchanges because members are initialised in that order and the exchanges
// read them.
class SdpAuthWrapper : public ::testing::Test {
 protected:
  TestSigner controllerKey, hostKey;
  PakeExchange controller = PakeExchange::controller("ABCD1234EFGH", kDeviceID, kSessionID, controllerKey.canonical());
  PakeExchange host = PakeExchange::host("ABCD1234EFGH", kDeviceID, kSessionID, hostKey.canonical());

  // Reads from the inside out: the controller opens, the host answers, the controller completes,
  // and the host completes on the last message.
  void complete() { host.step(controller.step(host.step(controller.step(std::nullopt)))); }
};

TEST_F(SdpAuthWrapper, SignedOnOneSideVerifiesOnTheOther) {
  complete();
  const SdpSignature signature =
      SdpAuth::sign(controller, kSessionID, "offer", kSdp, controllerKey, controllerKey.canonical());
  EXPECT_EQ(signature.fingerprints, "sha-256 AB:CD");
  EXPECT_EQ(signature.pubkey, controllerKey.canonical());
  // The host derives the same bytes the controller signed from the same session, type and SDP,
  // which is what lets it verify them.
  EXPECT_EQ(controllerKey.signed_, SdpAuth::signable(host, kSessionID, "offer", kSdp).message.bytes);
  EXPECT_NO_THROW(SdpAuth::verify(host, kSessionID, "offer", kSdp, signature, controllerKey.canonical()));
  EXPECT_NO_THROW(SdpAuth::requireInstalled(signature.fingerprints, std::string(kSdp)));

  SdpSignature tampered = signature;
  // The same key in compressed form is still refused: the signature's pubkey field has to be in
  // the full encoding.
  tampered.pubkey = controllerKey.compressed();
  EXPECT_EQ(errorText([&] { SdpAuth::verify(host, kSessionID, "offer", kSdp, tampered, controllerKey.canonical()); }),
            "pubkey is not base64 of a P-256 DER SPKI key");
  // The signature is genuine here, but the host expects another device, so a good signature alone
  // is not enough.
  EXPECT_EQ(errorText([&] { SdpAuth::verify(host, kSessionID, "offer", kSdp, signature, hostKey.canonical()); }),
            "the SDP was signed by a device key that is not the expected peer's");
}

TEST_F(SdpAuthWrapper, RefusesBeforeCompletion) {
  EXPECT_EQ(errorText([&] { SdpAuth::signable(controller, kSessionID, "offer", kSdp); }),
            "an sdp is refused until the access-code exchange completes");
}

TEST_F(SdpAuthWrapper, WellFormednessIsCheckedBeforeTheCore) {
  const std::string loneReturn = "v=0\ra=fingerprint:sha-256 AB\n";
  // The explicit length of 17 covers 16 visible and newline characters plus the NUL, which a plain
  // C string would have lost.
  const std::string nul("a=fingerprint:x\n\0", 17);
  const std::string expected = "the SDP contains a NUL byte or a carriage return that does not end a line";
  EXPECT_EQ(errorText([&] { SdpAuth::requireWellFormed(loneReturn); }), expected);
  EXPECT_EQ(errorText([&] { SdpAuth::fingerprints(nul); }), expected);
  // A carriage return at the very end has no line feed after it, so it counts as a lone one.
  EXPECT_EQ(errorText([&] { SdpAuth::fingerprints("v=0\r"); }), expected);
  // The exchange is not complete, yet the complaint is about the text: the form is checked first.
  EXPECT_EQ(errorText([&] { SdpAuth::signable(controller, kSessionID, "offer", loneReturn); }), expected);
  EXPECT_EQ(errorText([&] { SdpAuth::requireInstalled("x", loneReturn); }), expected);
}

TEST_F(SdpAuthWrapper, RequireInstalledComparesTheExactList) {
  const std::string verified = SdpAuth::fingerprints(kSdp);
  EXPECT_EQ(errorText([&] { SdpAuth::requireInstalled(verified, std::nullopt); }),
            "the peer connection reports no remote description");
  // One fingerprint too many on the installed side fails, and so does one too many on the verified
  // side below; a subset does not count as a match either way.
  EXPECT_EQ(errorText([&] { SdpAuth::requireInstalled(verified, std::string(kSdp) + "a=fingerprint:sha-256 EE\r\n"); }),
            "the fingerprints the peer connection installed are not the ones that were verified");
  EXPECT_EQ(errorText([&] { SdpAuth::requireInstalled(verified + "\nsha-256 EE", std::string(kSdp)); }),
            "the fingerprints the peer connection installed are not the ones that were verified");
  // An SDP without any fingerprint is reported as such and not as a mismatch.
  EXPECT_EQ(errorText([&] { SdpAuth::requireInstalled(verified, std::string("v=0\r\n")); }),
            "the SDP carries no a=fingerprint attribute");
}

TEST_F(SdpAuthWrapper, WithoutCandidates) {
  // The end-of-candidates line goes along with the candidate itself; the other lines keep their
  // order and CRLF endings.
  EXPECT_EQ(SdpAuth::withoutCandidates(kSdp),
            "v=0\r\na=fingerprint:sha-256 AB:CD\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\n");
}

}  // namespace
