/*
 * Runs the symmetric SPAKE2 primitive directly, without the confirmation tags that the exchange
 * adds. Each object draws its secret on construction, offers one message and turns a peer's
 * message into a key. The tests cover agreement between two sides, refusal of bad messages and a
 * failing random source.
 */
#include "fh_identity/spake2.h"

#include <gtest/gtest.h>

#include <string_view>

#include "fh_identity/digest.h"

namespace {

using fh_identity::RandomSource;
using fh_identity::digest::as_bytes;
using fh_identity::spake2::Spake2;

constexpr std::string_view kIdentity = "tamberlowen/pake/v1|123456789|0123456789abcdef0123456789abcdef";

TEST(Spake2, BothSidesDeriveTheSameKeyOnlyWithTheSamePassword) {
  Spake2 a(as_bytes("ABCD1234EFGH"), as_bytes(kIdentity), RandomSource::system());
  Spake2 b(as_bytes("ABCD1234EFGH"), as_bytes(kIdentity), RandomSource::system());
  Spake2 c(as_bytes("ABCD1234EFGX"), as_bytes(kIdentity), RandomSource::system());
  Spake2 d(as_bytes("ABCD1234EFGH"), as_bytes("another identity"), RandomSource::system());
  EXPECT_EQ(a.message()[0], 0x53);
  // finish leaves the object usable, so the same side can be paired with several peers in turn.
  const auto ab = a.finish(b.message());
  const auto ba = b.finish(a.message());
  ASSERT_TRUE(ab && ba);
  EXPECT_TRUE(ab->equals(ba->span()));
  const auto ac = a.finish(c.message());
  const auto ca = c.finish(a.message());
  // A different password or identity does not make finish fail. Both sides still get a key, and
  // only comparing the keys reveals the mismatch.
  ASSERT_TRUE(ac && ca);
  EXPECT_FALSE(ac->equals(ca->span()));
  const auto ad = a.finish(d.message());
  const auto da = d.finish(a.message());
  ASSERT_TRUE(ad && da);
  EXPECT_FALSE(ad->equals(da->span()));
}

TEST(Spake2, RefusesMessagesThatAreNotSubgroupElements) {
  Spake2 a(as_bytes("ABCD1234EFGH"), as_bytes(kIdentity), RandomSource::system());
  Spake2 b(as_bytes("ABCD1234EFGH"), as_bytes(kIdentity), RandomSource::system());
  // Byte 0 is the side and bytes 1 to 32 are the point, lowest byte first, so first and last set
  // its two ends.
  auto message = [](std::uint8_t side, std::uint8_t first, std::uint8_t last) {
    fh_identity::spake2::Message out{};
    out[0] = side;
    out[1] = first;
    out[32] = last;
    return out;
  };
  // A genuine message with only the side byte changed, so nothing else can cause the refusal.
  auto wrong_side = b.message();
  wrong_side[0] = 0x41;
  auto short_message = std::vector<std::uint8_t>(b.message().begin(), b.message().end() - 1);
  auto non_canonical = message(0x53, 0xED, 0x7F);  // y = p: not a canonical encoding
  // Filling the middle with 0xFF completes p, which is 2^255 - 19: ED, then thirty FF bytes, then
  // 7F.
  for (int i = 2; i < 32; ++i)
    non_canonical[i] = 0xFF;

  EXPECT_FALSE(a.finish(wrong_side));
  EXPECT_FALSE(a.finish(short_message));
  EXPECT_FALSE(a.finish(message(0x53, 0x01, 0x00)));  // the identity element
  EXPECT_FALSE(a.finish(message(0x53, 0x00, 0x00)));  // a point of order 4
  EXPECT_FALSE(a.finish(message(0x53, 0xEC, 0x7F)));  // y = -1: order 2
  EXPECT_FALSE(a.finish(non_canonical));
}

class FailingRandom : public RandomSource {
 public:
  fh_identity::FillResult fill(std::span<std::uint8_t>) noexcept override { return fh_identity::FillResult::failed; }
};

TEST(Spake2, ARandomSourceFailureIsAFault) {
  FailingRandom failing;
  // The constructor itself throws, so no object exists without a random secret.
  EXPECT_THROW(Spake2(as_bytes("ABCD1234EFGH"), as_bytes(kIdentity), failing), std::runtime_error);
}

}  // namespace
