// Rules of the exchange that the exports cannot reach directly: derived keys, the SDP MAC key and
// faults.
#include "fh_identity/pake.h"

#include <gtest/gtest.h>

#include "../test_device_key.h"
#include "fh_identity/base64.h"
#include "fh_identity/digest.h"

namespace {

using namespace fh_identity::pake;
using fh_identity::Key32;

// The key is static, so every exchange made here shares one device key, and a controller and a
// host made here present the same one. If creation is refused, std::get throws and the test fails
// at once. The move is needed because a unique_ptr cannot be copied out of the variant.
std::unique_ptr<PakeExchange> make(Role role, std::string_view code = "ABCD1234EFGH",
                                   fh_identity::RandomSource &random = fh_identity::RandomSource::system()) {
  static const test_support::TestDeviceKey key;
  auto created =
      PakeExchange::create(role, code, "123456789", "0123456789abcdef0123456789abcdef", key.canonical(), random);
  return std::move(std::get<std::unique_ptr<PakeExchange>>(created));
}

// Throws when the step answers with a PakeError, so callers see only successful steps. An empty
// optional going in starts the exchange; one coming out means there is nothing more to send.
std::optional<PakeMessage> send(PakeExchange &exchange, const std::optional<PakeMessage> &message) {
  return std::get<std::optional<PakeMessage>>(exchange.step(message));
}

std::string refusal(std::variant<Key32, PakeError> key) { return std::get<PakeError>(key).message; }

TEST(PakeExchangeCore, SdpMacKeysAgreeOnceEachSideCompletes) {
  auto controller = make(Role::Controller);
  auto host = make(Role::Host);
  const auto step1 = send(*controller, std::nullopt);
  const auto step2 = send(*host, step1);
  // After step 2 the host has done its part but has not seen the controller's tag, so its key
  // stays withheld. It is released only after step 3 has been accepted.
  EXPECT_EQ(refusal(host->sdp_mac_key()), "the session key is not available until the exchange completes");
  EXPECT_EQ(refusal(controller->sdp_mac_key()), "the session key is not available until the exchange completes");
  const auto step3 = send(*controller, step2);
  const auto controller_key = std::get<Key32>(controller->sdp_mac_key());
  EXPECT_EQ(refusal(host->sdp_mac_key()), "the session key is not available until the exchange completes");
  EXPECT_FALSE(send(*host, step3).has_value());
  EXPECT_TRUE(std::get<Key32>(host->sdp_mac_key()).equals(controller_key.span()));
  // Taken again, the same key.
  EXPECT_TRUE(std::get<Key32>(host->sdp_mac_key()).equals(controller_key.span()));
}

TEST(PakeExchangeCore, TranscriptFieldsAreLengthPrefixed) {
  // No step has been run, so the peer key is still empty. Its length prefix is written all the
  // same, which keeps neighbouring fields from running together.
  auto controller = make(Role::Controller);
  const std::vector<std::uint8_t> c = {1, 2}, h = {3};
  const auto transcript = controller->transcript(c, h);
  const std::string label = "tamberlowen/pake/v1";
  ASSERT_GE(transcript.size(), 4 + label.size());
  EXPECT_EQ(std::vector<std::uint8_t>(transcript.begin(), transcript.begin() + 4),
            (std::vector<std::uint8_t>{0, 0, 0, 19}));
  EXPECT_EQ(std::string(transcript.begin() + 4, transcript.begin() + 23), label);
  // label, Device ID (9), session id (32), own key (91), no peer key yet, then the two messages.
  EXPECT_EQ(transcript.size(), 4 + 19 + 4 + 9 + 4 + 32 + 4 + 91 + 4 + 0 + 4 + 2 + 4 + 1);
  // The last 11 bytes are the two messages with their prefixes: 4 + 2 for the first and 4 + 1 for
  // the second.
  EXPECT_EQ(std::vector<std::uint8_t>(transcript.end() - 11, transcript.end()),
            (std::vector<std::uint8_t>{0, 0, 0, 2, 1, 2, 0, 0, 0, 1, 3}));
}

TEST(PakeExchangeCore, DerivesDistinctDeterministicKeys) {
  Key32 shared;
  const std::vector<std::uint8_t> transcript = {1, 2, 3};
  const Keys keys = derive(shared, transcript);
  // If the two tags were equal, a peer could confirm by returning the tag it had just received.
  EXPECT_FALSE(keys.controller_tag.equals(keys.host_tag.span()));
  EXPECT_FALSE(keys.session_key.equals(keys.controller_tag.span()));
  const Keys again = derive(shared, transcript);
  EXPECT_TRUE(again.session_key.equals(keys.session_key.span()));
}

class FailingRandom : public fh_identity::RandomSource {
 public:
  // fill is noexcept, so a fault can only be reported through the result. The exchange is what
  // turns it into an exception.
  fh_identity::FillResult fill(std::span<std::uint8_t>) noexcept override { return fh_identity::FillResult::failed; }
};

TEST(PakeExchangeCore, ARandomSourceFaultLeavesTheExchangeFailed) {
  FailingRandom failing;
  // Creation succeeds even with this source, since randomness is first drawn in the opening step.
  auto controller = make(Role::Controller, "ABCD1234EFGH", failing);
  EXPECT_THROW(controller->step(std::nullopt), std::runtime_error);
  // The state must already be Failed when the exception leaves step. The next call then answers
  // with an ordinary PakeError instead of throwing again.
  EXPECT_EQ(controller->state(), State::Failed);
  EXPECT_EQ(std::get<PakeError>(controller->step(std::nullopt)).message,
            "the exchange failed earlier and cannot continue");
}

}  // namespace
