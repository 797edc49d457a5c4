// The access-code exchange driven through its exports, two peers against each other.
#include <gtest/gtest.h>

#include "../pake_driver.h"
#include "../test_device_key.h"
#include "fh_ffi/pake.h"
#include "fh_identity/base64.h"

namespace {

using nlohmann::json;
using namespace test_support;
using fh_identity::base64::decode;
using fh_identity::base64::encode;

class PakeExports : public ::testing::Test {
 protected:
  // The key objects must stay declared above the strings below, because members are initialised in
  // declaration order and the strings are built from the keys.
  TestDeviceKey controller_key;
  TestDeviceKey host_key;
  // Device keys as the peers pass them: one canonical, one compressed, reported back as given.
  std::string controller_pub = controller_key.canonical();
  std::string host_pub = host_key.compressed();

  // Builds the whole expected reply, so comparing with it also proves that "kind" is missing from
  // refusals that are not about authentication.
  static json refusal(const std::string &text, bool authentication = false) {
    json out = {{"error", text}, {"ok", false}};
    if (authentication) out["kind"] = "authentication";
    return out;
  }
  // Lays out a payload as a four-byte big-endian key length, the key, then the rest, all in
  // base64. A 257-byte key gets the prefix 0, 0, 1, 1. The size is saved first because the insert
  // makes the vector longer.
  static std::string step_payload(std::vector<std::uint8_t> key, const std::vector<std::uint8_t> &rest) {
    const auto size = key.size();
    key.insert(key.begin(), {static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
                             static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)});
    key.insert(key.end(), rest.begin(), rest.end());
    return encode(key);
  }
};

// Follows the full path: the controller opens with step 1, the host answers with step 2, and the
// controller closes with step 3. Each side learns the peer's key from the first message it
// receives, so the host knows it after step 1 and the controller after step 2.
TEST_F(PakeExports, CompletesInThreeStepsAndReportsTheKeysAsGiven) {
  PakeHandle controller(true, kCode, controller_pub);
  PakeHandle host(false, kCode, host_pub);
  const auto step1 = controller.begin();
  EXPECT_EQ(step1["complete"], false);
  EXPECT_EQ(step1["peerPubkey"], "");
  EXPECT_EQ(step1["outgoing"]["step"], 1);
  const auto step2 = host.feed(step1);
  EXPECT_EQ(step2["complete"], false);
  EXPECT_EQ(step2["peerPubkey"], controller_pub);
  EXPECT_EQ(step2["outgoing"]["step"], 2);
  const auto step3 = controller.feed(step2);
  // The controller completes while it still has a message to send. The host completes only once it
  // has been fed that message.
  EXPECT_EQ(step3["complete"], true);
  EXPECT_EQ(step3["peerPubkey"], host_pub);
  EXPECT_EQ(step3["outgoing"]["step"], 3);
  // Step 3 carries just the 32-byte confirmation tag, with no key or length prefix before it.
  EXPECT_EQ(decode(step3["outgoing"]["payload"].get<std::string>())->size(), 32u);
  const auto last = host.feed(step3);
  // The host has nothing left to send, so "outgoing" is null rather than an empty object.
  EXPECT_EQ(last, (json{{"complete", true}, {"ok", true}, {"outgoing", nullptr}, {"peerPubkey", controller_pub}}));

  EXPECT_EQ(host.feed(step3), refusal("the exchange has already finished"));
  EXPECT_EQ(controller.begin(), refusal("the exchange has already finished"));
  // The finished exchange still gives its SDP MAC key.
  EXPECT_TRUE(std::holds_alternative<fh_identity::Key32>(fh_ffi::pake::sdp_mac_key(host.get())));
}

TEST_F(PakeExports, ReplyKeysAreSortedWithOkAmongThem) {
  PakeHandle controller(true, kCode, controller_pub);
  // The raw text is inspected because parsing it into a json object would sort the keys and hide
  // the order the export wrote. Step 0 is the controller's opening call and takes no payload.
  char *reply = tolvane_pake_step(controller.get(), 0, nullptr, 0);
  const std::string text = reply;
  tolvane_string_free(reply);
  EXPECT_TRUE(text.starts_with(R"({"complete":false,"ok":true,"outgoing":{"payload":")")) << text;
  EXPECT_TRUE(text.ends_with(R"(","step":1},"peerPubkey":""})")) << text;
}

TEST_F(PakeExports, CodesThatNormaliseAlikeComplete) {
  for (std::string_view typed : {"abcd1234efgh", "ABCD-1234-EFGH", " ABCD 1234\tEFGH\r\n", "abcd1234efgh"}) {
    PakeHandle controller(true, typed, controller_pub);
    PakeHandle host(false, kCode, host_pub);
    const auto run = run_exchange(controller, host);
    EXPECT_EQ(run.host_final["complete"], true) << typed;
  }
  // Both spellings normalise to 011100001111: I, L and i become 1, O becomes 0, and the dashes and
  // the space are dropped.
  PakeHandle controller(true, "0I1L-OOOO-iiii", controller_pub);
  PakeHandle host(false, "0111000011 11", host_pub);
  EXPECT_EQ(run_exchange(controller, host).host_final["complete"], true);
}

TEST_F(PakeExports, ADifferentCodeSessionOrDeviceFailsConfirmation) {
  struct Case {
    const char *name, *code, *device, *session;
  };
  // Each case changes one value on the host while the controller keeps the usual ones, so a
  // failure points to that value being bound into the exchange.
  for (const Case &c : {Case{"code", "ABCD1234EFGX", kDeviceId, kSessionId},
                        Case{"session", kCode, kDeviceId, "ffffffffffffffffffffffffffffffff"},
                        Case{"device", kCode, "987654321", kSessionId}}) {
    PakeHandle controller(true, kCode, controller_pub);
    PakeHandle host(false, c.code, host_pub, c.device, c.session);
    const auto run = run_exchange(controller, host);
    // The mismatch shows when the controller handles step 2, before it has produced a tag of its
    // own. Feeding the same step 2 again then meets the failed state.
    EXPECT_EQ(run.step3, refusal("confirmation failed: the access code does not match", true)) << c.name;
    EXPECT_EQ(controller.feed(run.step2), refusal("the exchange failed earlier and cannot continue")) << c.name;
  }
}

TEST_F(PakeExports, HostRefusesAWrongControllerTag) {
  PakeHandle controller(true, kCode, controller_pub);
  PakeHandle host(false, kCode, host_pub);
  auto step1 = controller.begin();
  auto step2 = host.feed(step1);
  auto step3 = controller.feed(step2);
  auto tag = *decode(step3["outgoing"]["payload"].get<std::string>());
  // Flipping one bit keeps the tag at 32 bytes, so the refusal comes from the comparison and not
  // from the size check.
  tag[0] ^= 1;
  EXPECT_EQ(host.step(3, encode(tag)), refusal("confirmation failed: the access code does not match", true));
  // The genuine tag no longer helps after a wrong one: a host gets a single attempt per exchange.
  EXPECT_EQ(host.feed(step3), refusal("the exchange failed earlier and cannot continue"));
}

TEST_F(PakeExports, RefusesItsOwnSpake2MessageSentBack) {
  PakeHandle controller(true, kCode, controller_pub);
  const auto step1 = controller.begin();
  auto bytes = *decode(step1["outgoing"]["payload"].get<std::string>());
  // The SPAKE2 message is the last 33 bytes of the step 1 payload, after the prefixed key.
  const std::vector<std::uint8_t> own_message(bytes.end() - 33, bytes.end());
  auto rest = own_message;
  // Adds 32 zero bytes where the host's tag would be, which makes the payload long enough to be
  // parsed. The refusal has no "kind", so it comes from SPAKE2 and not from the tag comparison.
  rest.resize(rest.size() + 32, 0);
  EXPECT_EQ(controller.step(2, step_payload(host_key.der(), rest)), refusal("spake2 rejected the peer message"));
}

TEST_F(PakeExports, RefusesSmallOrderAndMisshapenSpake2Parts) {
  // A valid side byte followed by the little-endian number 1, which encodes the identity element.
  // Accepting it would give a shared point that does not depend on the secrets.
  std::vector<std::uint8_t> identity(33, 0);
  identity[0] = 0x53;
  identity[1] = 0x01;
  std::vector<std::uint8_t> wrong_side(33, 0);
  wrong_side[0] = 0x41;
  // The last part is a side byte alone. It is not empty, so it passes the payload parsing and is
  // left for SPAKE2 to refuse.
  for (const auto &part : {identity, wrong_side, std::vector<std::uint8_t>(1, 0x53)}) {
    PakeHandle host(false, kCode, host_pub);
    EXPECT_EQ(host.step(1, step_payload(controller_key.der(), part)), refusal("spake2 rejected the peer message"));
  }
}

TEST_F(PakeExports, RefusesMalformedPayloads) {
  const auto der = controller_key.der();
  const std::vector<std::uint8_t> spake(33, 0x53);
  auto raw = [](std::vector<std::uint8_t> bytes) { return encode(bytes); };
  std::vector<std::uint8_t> too_long_key(257, 1);
  // "short" cannot hold the four-byte length, and "key runs past" promises 9 bytes but brings 3.
  // The key in "key over 256" is really present, so only the limit on its length can refuse it.
  const std::vector<std::pair<const char *, std::string>> step1_cases = {
      {"short", raw({0, 0, 0})},
      {"zero key length", raw({0, 0, 0, 0, 1, 2, 3})},
      {"key over 256", step_payload(too_long_key, spake)},
      {"key runs past", raw({0, 0, 0, 9, 1, 2, 3})},
      {"nothing after key", step_payload(der, {})},
      {"empty", ""},
  };
  for (const auto &[name, payload] : step1_cases) {
    PakeHandle host(false, kCode, host_pub);
    EXPECT_EQ(host.step(1, payload), refusal("payload is malformed")) << name;
    // A malformed payload ends the exchange for good, so a retry meets the earlier failure instead
    // of being parsed again.
    EXPECT_EQ(host.step(1, payload), refusal("the exchange failed earlier and cannot continue")) << name;
  }
  // Step 2 needs at least 33 bytes after the key.
  PakeHandle controller(true, kCode, controller_pub);
  controller.begin();
  EXPECT_EQ(controller.step(2, step_payload(der, std::vector<std::uint8_t>(32, 0))), refusal("payload is malformed"));

  // One byte below and one above the 32-byte tag. Both count as malformed, not as a failed
  // confirmation, so the reply has no "kind".
  for (std::size_t size : {31u, 33u}) {
    PakeHandle c(true, kCode, controller_pub);
    PakeHandle h(false, kCode, host_pub);
    h.feed(c.begin());
    EXPECT_EQ(h.step(3, encode(std::vector<std::uint8_t>(size, 0))), refusal("payload is malformed")) << size;
  }
}

// These refusals come from the export before the exchange is touched. The proof is the begin call
// further down, which still succeeds on the controller that was refused each time.
TEST_F(PakeExports, ExportChecksLeaveTheExchangeUnchanged) {
  PakeHandle controller(true, kCode, controller_pub);
  PakeHandle host(false, kCode, host_pub);
  EXPECT_EQ(controller.step(0, std::string("AAAA")), refusal("pake step must be an integer from 1 to 3"));
  EXPECT_EQ(controller.step(-1, std::string("AAAA")), refusal("pake step must be an integer from 1 to 3"));
  EXPECT_EQ(controller.step(4, std::string("AAAA")), refusal("pake step must be an integer from 1 to 3"));
  EXPECT_EQ(controller.step(2, std::nullopt), refusal("a step above zero must carry a payload"));
  EXPECT_EQ(controller.step(2, std::string("AAA")), refusal("payload is not valid base64"));
  // 4097 characters are not a multiple of four either, so this answer also shows that the size is
  // checked before the base64 is decoded.
  EXPECT_EQ(controller.step(2, std::string(4097, 'A')), refusal("payload exceeds 4096 base64 characters"));
  EXPECT_EQ(take_json(tolvane_pake_step(controller.get(), 2, nullptr, 3)),
            refusal("argument payload_base64 is null but has length 3"));
  EXPECT_EQ(take_json(tolvane_pake_step(nullptr, 0, nullptr, 0)), refusal("pake handle is null"));
  const auto step1 = controller.begin();
  ASSERT_EQ(step1["ok"], true);
  // Exactly 4096 characters pass the export and reach the core step.
  EXPECT_EQ(host.step(1, std::string(4096, 'A')), refusal("payload is malformed"));
}

// A host first expects step 1 and a controller step 0; after its opening call a controller expects
// step 2. Any other number fails the exchange permanently, unlike the out-of-range numbers that
// the export itself refuses.
TEST_F(PakeExports, UnexpectedStepsFailTheExchange) {
  PakeHandle host(false, kCode, host_pub);
  EXPECT_EQ(host.begin(), refusal("unexpected step 0, expected 1"));
  EXPECT_EQ(host.begin(), refusal("the exchange failed earlier and cannot continue"));
  PakeHandle controller(true, kCode, controller_pub);
  EXPECT_EQ(controller.step(1, std::string("AAAA")), refusal("unexpected step 1, expected 0"));
  PakeHandle controller2(true, kCode, controller_pub);
  controller2.begin();
  EXPECT_EQ(controller2.step(3, std::string("AAAA")), refusal("unexpected step 3, expected 2"));
}

TEST_F(PakeExports, CreationRefusalsAnswerNull) {
  // Reports only whether a handle came back. The result is noted before the free, so no handle
  // outlives the call, and the free also runs with null when creation is refused.
  auto make = [](std::int32_t role, std::string_view code, std::string_view device, std::string_view session,
                 std::string_view key) {
    TolvanePake *pake = tolvane_pake_new(role, code.data(), code.size(), device.data(), device.size(), session.data(),
                                         session.size(), key.data(), key.size());
    const bool created = pake != nullptr;
    tolvane_pake_free(pake);
    return created;
  };
  EXPECT_TRUE(make(1, kCode, kDeviceId, kSessionId, controller_pub));
  EXPECT_TRUE(make(0, kCode, kDeviceId, kSessionId, "AA=="));  // the key is not checked beyond its size
  EXPECT_FALSE(make(2, kCode, kDeviceId, kSessionId, controller_pub));
  // This code is not empty as typed, but normalising strips it to nothing, and an empty code is
  // refused.
  EXPECT_FALSE(make(1, " - \t", kDeviceId, kSessionId, controller_pub));
  EXPECT_FALSE(make(1, kCode, "", kSessionId, controller_pub));
  EXPECT_FALSE(make(1, kCode, kDeviceId, "", controller_pub));
  EXPECT_FALSE(make(1, kCode, kDeviceId, kSessionId, ""));
  EXPECT_FALSE(make(1, kCode, kDeviceId, kSessionId, "not base64"));
  // The limit applies to the decoded key: 257 bytes are refused and 256 are accepted.
  EXPECT_FALSE(make(1, kCode, kDeviceId, kSessionId, encode(std::vector<std::uint8_t>(257, 1))));
  EXPECT_TRUE(make(1, kCode, kDeviceId, kSessionId, encode(std::vector<std::uint8_t>(256, 1))));
  EXPECT_EQ(tolvane_pake_new(1, nullptr, 0, kDeviceId, 9, kSessionId, 32, "AA==", 4), nullptr);
  tolvane_pake_free(nullptr);
}

}  // namespace
