// A description signed by one peer and verified by the other, through the exports, with two
// exchanges completed against each other.
#include <gtest/gtest.h>

#include <cstring>

#include "../pake_driver.h"
#include "../test_device_key.h"
#include "fh_identity/base64.h"

namespace {

using nlohmann::json;
using namespace test_support;
using fh_identity::base64::decode;
using fh_identity::base64::encode;

// The two fingerprints stand out of sorted order, one before and one after the m= line, so a reply
// listing 01:02 before AB:CD shows that both levels are read and then sorted. The one candidate
// line gives the stripping export something to remove.
constexpr const char *kSdp =
    "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\na=fingerprint:sha-256 AB:CD\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\n"
    "a=fingerprint:sha-256 01:02\r\na=candidate:1 1 udp 2113937151 127.0.0.1 5000 typ host\r\n";

// What travels beside the description from signer to verifier. fp is the newline-separated
// fingerprint list; the other three are base64 text. Tests tamper with one field and leave the
// rest valid.
struct Signed {
  std::string fp, pubkey, sig, mac;
};

json sign_reply(const TolvanePake *pake, std::string_view session, std::string_view type, std::string_view sdp) {
  return take_json(tolvane_sdp_signing_message(pake, session.data(), session.size(), type.data(), type.size(),
                                               sdp.data(), sdp.size()));
}

// s.pubkey is the key the sender presents, while expected is the key the verifier already
// associates with that peer. They are separate arguments so that a valid signature by the wrong
// device can still be refused.
json verify_reply(const TolvanePake *pake, std::string_view session, std::string_view type, std::string_view sdp,
                  const Signed &s, std::string_view expected) {
  return take_json(tolvane_sdp_verify(pake, session.data(), session.size(), type.data(), type.size(), sdp.data(),
                                      sdp.size(), s.fp.data(), s.fp.size(), s.pubkey.data(), s.pubkey.size(),
                                      s.sig.data(), s.sig.size(), s.mac.data(), s.mac.size(), expected.data(),
                                      expected.size()));
}

// Tests compare this whole object with the reply, so an extra field fails them as surely as a
// different text.
json refusal(const std::string &text) { return json{{"error", text}, {"ok", false}}; }

// Holds two peers whose exchange has completed with the same code and session id. The controller
// signs and the host verifies, each through its own handle.
class SdpExports : public ::testing::Test {
 protected:
  // Members are initialised in declaration order and the handles below read these keys, so the
  // keys must stay first.
  TestDeviceKey controller_key, host_key;
  PakeHandle controller{true, kCode, controller_key.canonical()};
  PakeHandle host{false, kCode, host_key.canonical()};

  // If step 3 was refused, host_final is null, the lookup yields null and the assertion fails. A
  // fatal failure in SetUp keeps the test body from running on an unfinished exchange.
  void SetUp() override { ASSERT_EQ(run_exchange(controller, host).host_final["complete"], true); }

  // Signing is split in two: the core builds the message, the fingerprint list and the MAC from
  // the handle, then the device key signs the message outside the core. The defaults give a record
  // that verify_on_host accepts with its own defaults.
  Signed sign_as_controller(std::string_view session = kSessionId, std::string_view type = "offer") {
    const auto reply = sign_reply(controller.get(), session, type, kSdp);
    EXPECT_EQ(reply["ok"], true) << reply;
    // The signature covers the raw message bytes, so the base64 of the reply has to be undone
    // before signing.
    const auto message = *decode(reply["message"].get<std::string>());
    return {reply["fp"], controller_key.canonical(), controller_key.sign_base64(message), reply["mac"]};
  }
  // Presents the record to the host's handle, with the controller's canonical key as the expected
  // one. Changing an argument here changes what the verifier sees, not what was signed.
  json verify_on_host(const Signed &s, std::string_view session = kSessionId, std::string_view type = "offer",
                      std::string_view sdp = kSdp) {
    return verify_reply(host.get(), session, type, sdp, s, controller_key.canonical());
  }
};

// Equal replies mean that both handles reached the same MAC key and that the role does not enter
// the message.
TEST_F(SdpExports, BothSidesBuildTheSameMessageAndMac) {
  const auto a = sign_reply(controller.get(), kSessionId, "answer", kSdp);
  const auto b = sign_reply(host.get(), kSessionId, "answer", kSdp);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a["fp"], "sha-256 01:02\nsha-256 AB:CD");
  // A 32-byte MAC takes 11 base64 groups of four characters, hence 44.
  EXPECT_EQ(a["mac"].get<std::string>().size(), 44u);
  const auto message = *decode(a["message"].get<std::string>());
  // The message is the purpose prefix, the session id, the type and the fingerprint list, joined
  // by bars. Of the description itself, only the fingerprints are bound.
  EXPECT_EQ(std::string(message.begin(), message.end()),
            std::string("tamberlowen/sdp/v1|") + kSessionId + "|answer|sha-256 01:02\nsha-256 AB:CD");
}

TEST_F(SdpExports, ADescriptionSignedByOneSideVerifiesOnTheOther) {
  EXPECT_EQ(verify_on_host(sign_as_controller()), (json{{"ok", true}, {"verified", true}}));
  // The candidates are not part of what is signed.
  const auto stripped = take_json(tolvane_sdp_without_candidates(kSdp, std::strlen(kSdp)));
  // The signature was made over the description with its candidate and is checked against the one
  // without it. Both give the same fingerprint list and so the same message.
  EXPECT_EQ(verify_on_host(sign_as_controller(), kSessionId, "offer", stripped["sdp"].get<std::string>())["ok"], true);
}

// Each case starts from a good record, spoils one input and expects the exact refusal. Where one
// change would break several checks, the text shows which check comes first.
TEST_F(SdpExports, EachTamperingIsRefusedAtItsStep) {
  const Signed good = sign_as_controller();
  // A second, unrelated session: its MAC must not pass here.
  TestDeviceKey other_key;
  PakeHandle other_controller{true, kCode, other_key.canonical()};
  PakeHandle other_host{false, kCode, host_key.canonical()};
  // This exchange reuses the access code, session id, host key and description. Its signing
  // message is therefore the same as the good one, and only the outcome of the exchange sets its
  // MAC apart.
  run_exchange(other_controller, other_host);
  const auto other_mac = sign_reply(other_controller.get(), kSessionId, "offer", kSdp)["mac"].get<std::string>();
  // Dropping a byte before encoding again leaves valid base64 of 31 bytes, so the case tests the
  // length of the MAC and not its text form.
  auto short_mac = *decode(good.mac);
  short_mac.pop_back();
  auto bad_sig = *decode(good.sig);
  // Flipping the lowest bit of the last byte alters the value of s but no DER tag or length. The
  // signature still parses and fails only in the verification itself.
  bad_sig.back() ^= 1;

  struct Case {
    const char *name;
    Signed s;
    std::string session, type, sdp, expected_key, error;
  };
  const std::string session = kSessionId, canonical = controller_key.canonical();
  // Works on a copy, so one case's change cannot leak into good or into a later case.
  auto with = [&](auto change) {
    Signed s = good;
    change(s);
    return s;
  };
  // With the type changed to answer, neither MAC nor signature fits the rebuilt message, yet the
  // MAC is reported: it is checked before the signature. Likewise another device's key is refused
  // as unexpected before its signature is tried. Both keys must be canonical here, so a compressed
  // form of the right key is refused, although signing::verify accepts one.
  const std::vector<Case> cases = {
      {"empty fp", with([](Signed &s) { s.fp = ""; }), session, "offer", kSdp, canonical,
       "the SDP carries no a=fingerprint attribute"},
      {"sdp without fingerprints", good, session, "offer", "v=0\r\n", canonical,
       "the SDP carries no a=fingerprint attribute"},
      {"lone carriage return", good, session, "offer", std::string(kSdp) + "\r", canonical,
       "the SDP contains a NUL byte or a carriage return that does not end a line"},
      {"fingerprint list", with([](Signed &s) { s.fp = "sha-256 01:02"; }), session, "offer", kSdp, canonical,
       "the signed fingerprints are not the ones in the SDP"},
      {"extra fingerprint in sdp", good, session, "offer", std::string(kSdp) + "a=fingerprint:sha-256 FF\r\n",
       canonical, "the signed fingerprints are not the ones in the SDP"},
      {"expected key compressed", good, session, "offer", kSdp, controller_key.compressed(),
       "the expected peer key is missing or is not a canonical P-256 key"},
      {"expected key empty", good, session, "offer", kSdp, "",
       "the expected peer key is missing or is not a canonical P-256 key"},
      {"pubkey compressed", with([&](Signed &s) { s.pubkey = controller_key.compressed(); }), session, "offer", kSdp,
       canonical, "pubkey is not base64 of a P-256 DER SPKI key"},
      {"pubkey of another device", with([&](Signed &s) { s.pubkey = other_key.canonical(); }), session, "offer", kSdp,
       canonical, "the SDP was signed by a device key that is not the expected peer's"},
      {"upper-case session id", good, "0123456789ABCDEF0123456789ABCDEF", "offer", kSdp, canonical,
       "sessionId must be 32 lowercase hex characters"},
      {"empty session id", good, "", "offer", kSdp, canonical, "sessionId and sdpType are required"},
      {"pranswer", good, session, "pranswer", kSdp, canonical, "sdpType must be offer or answer"},
      {"no mac", with([](Signed &s) { s.mac = ""; }), session, "offer", kSdp, canonical, "the sdp carries no mac"},
      {"31-byte mac", with([&](Signed &s) { s.mac = encode(short_mac); }), session, "offer", kSdp, canonical,
       "the mac does not match the access-code exchange of this session"},
      {"other session's mac", with([&](Signed &s) { s.mac = other_mac; }), session, "offer", kSdp, canonical,
       "the mac does not match the access-code exchange of this session"},
      {"mac not base64", with([](Signed &s) { s.mac = "not base64"; }), session, "offer", kSdp, canonical,
       "the mac does not match the access-code exchange of this session"},
      {"other type, same mac", good, session, "answer", kSdp, canonical,
       "the mac does not match the access-code exchange of this session"},
      {"signature not base64", with([](Signed &s) { s.sig = "%%%"; }), session, "offer", kSdp, canonical,
       "sig is not base64 of an ASN.1 DER signature"},
      {"signature altered", with([&](Signed &s) { s.sig = encode(bad_sig); }), session, "offer", kSdp, canonical,
       "the signature does not verify against the presented pubkey"},
      {"signature by another key", with([&](Signed &s) {
         // The other key signs exactly the right message, so the signature is valid in itself but
         // not under the pubkey presented with it.
         s.sig = other_key.sign_base64(
             *decode(sign_reply(controller.get(), kSessionId, "offer", kSdp)["message"].get<std::string>()));
       }),
       session, "offer", kSdp, canonical, "the signature does not verify against the presented pubkey"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(verify_reply(host.get(), c.session, c.type, c.sdp, c.s, c.expected_key), refusal(c.error)) << c.name;
  }
  // Nothing changed in the exchange: the good record still verifies.
  EXPECT_EQ(verify_on_host(good)["ok"], true);
}

// Passes deliberately broken arguments at several stages. The state of the handle must be reported
// first, and the argument errors only once the exchange is complete.
TEST_F(SdpExports, NeedsACompletedExchangeBeforeReadingItsArguments) {
  // A null session_id with length 7 would be an error of its own, but the missing handle is
  // reported before it.
  EXPECT_EQ(take_json(tolvane_sdp_signing_message(nullptr, nullptr, 7, nullptr, 0, nullptr, 0)),
            refusal("an sdp needs the pake handle of its session"));
  PakeHandle c{true, kCode, controller_key.canonical()};
  PakeHandle h{false, kCode, host_key.canonical()};
  const auto step1 = c.begin();
  const auto step2 = h.feed(step1);
  // The host has answered step 1 but has not seen step 3, so its exchange is still open.
  EXPECT_EQ(take_json(tolvane_sdp_signing_message(h.get(), nullptr, 7, nullptr, 0, nullptr, 0)),
            refusal("an sdp is refused until the access-code exchange completes"));
  const auto step3 = c.feed(step2);
  // The controller can sign as soon as it produced step 3; the host only after accepting it.
  EXPECT_EQ(sign_reply(c.get(), kSessionId, "offer", kSdp)["ok"], true);
  EXPECT_EQ(sign_reply(h.get(), kSessionId, "offer", kSdp),
            refusal("an sdp is refused until the access-code exchange completes"));
  h.feed(step3);
  EXPECT_EQ(sign_reply(h.get(), kSessionId, "offer", kSdp)["ok"], true);
  // The same broken arguments as before now reach the argument check, which shows that the earlier
  // refusal came from the state of the exchange.
  EXPECT_EQ(take_json(tolvane_sdp_signing_message(h.get(), nullptr, 7, nullptr, 0, nullptr, 0)),
            refusal("argument session_id is null but has length 7"));
  // The arguments before fp are valid and fp is null with length 0, which is refused as null. The
  // empty literals after it are not null, so fp is the one named.
  EXPECT_EQ(take_json(tolvane_sdp_verify(h.get(), kSessionId, 32, "offer", 5, kSdp, std::strlen(kSdp), nullptr, 0, "",
                                         0, "", 0, "", 0, "", 0)),
            refusal("argument fp must not be null"));
}

// These exports take no handle, so they work without any exchange.
TEST(SdpPureExports, FingerprintsAndStripping) {
  EXPECT_EQ(take_json(tolvane_sdp_fingerprints(kSdp, std::strlen(kSdp))),
            (json{{"fp", "sha-256 01:02\nsha-256 AB:CD"}, {"ok", true}}));
  EXPECT_EQ(take_json(tolvane_sdp_fingerprints("v=0", 3)), refusal("the SDP carries no a=fingerprint attribute"));
  // The carriage return is followed by b and not by a line feed, so it ends no line.
  EXPECT_EQ(take_json(tolvane_sdp_without_candidates("a\rb", 3)),
            refusal("the SDP contains a NUL byte or a carriage return that does not end a line"));
  EXPECT_EQ(take_json(tolvane_sdp_without_candidates(nullptr, 0)), refusal("argument sdp must not be null"));
  const auto stripped = take_json(tolvane_sdp_without_candidates(kSdp, std::strlen(kSdp)));
  EXPECT_EQ(stripped["sdp"].get<std::string>().find("a=candidate"), std::string::npos);
}

}  // namespace
