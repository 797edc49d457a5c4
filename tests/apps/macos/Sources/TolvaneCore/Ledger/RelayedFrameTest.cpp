/*
 * Checks the wrapper that accepts or refuses frames meant for relaying. An accepted frame answers
 * with its type; a refused one raises the core's sentence as a TolvaneCoreError without a kind.
 * Frames go in both as text and as raw bytes, including none at all.
 */
#include <gtest/gtest.h>

#include "TolvaneCore/RelayedFrame.h"
#include "TolvaneCore/TolvaneCoreError.h"

namespace {

using TolvaneCore::RelayedFrame;
using TolvaneCore::TolvaneCoreError;

constexpr std::string_view kPake =
    R"({"v":1,"type":"pake","payload":{"sessionId":"0123456789abcdef0123456789abcdef","step":1,"payload":"QUJD"}})";

TEST(RelayedFrameWrapper, NamesTheThreeRelayedTypes) {
  EXPECT_EQ(RelayedFrame::types(), (std::set<std::string, std::less<>>{"ice", "pake", "sdp"}));
  EXPECT_FALSE(RelayedFrame::types().contains("bye"));
}

TEST(RelayedFrameWrapper, AnswersTheTypeOfAnAcceptedFrame) {
  EXPECT_EQ(RelayedFrame::check(kPake), "pake");
  // An empty candidate is accepted, and so is a frame without "v".
  const std::string ice = R"({"type":"ice","payload":{"sessionId":"0123456789abcdef0123456789abcdef","candidate":""}})";
  EXPECT_EQ(RelayedFrame::check(std::span(reinterpret_cast<const std::uint8_t *>(ice.data()), ice.size())), "ice");
}

TEST(RelayedFrameWrapper, RaisesTheCoreSentenceWithoutKind) {
  struct Case {
    std::string frame;
    std::string message;
  };
  // The cases fail at different depths: an unlisted type, a bad value inside the payload of a
  // listed type, and a missing type.
  const Case cases[] = {
      {R"({"type":"bye","payload":{}})", "\"bye\" is not a relayed type"},
      {R"({"type":"pake","payload":{"sessionId":"0123456789abcdef0123456789abcdef","step":4,"payload":"QUJD"}})",
       "step is out of range or malformed"},
      {"{}", "relayed frame: missing member \"type\""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.frame);
    try {
      RelayedFrame::check(c.frame);
      ADD_FAILURE() << "accepted " << c.frame;
    } catch (const TolvaneCoreError &error) {
      EXPECT_EQ(error.message(), c.message);
      EXPECT_FALSE(error.kind().has_value());
    }
  }
}

TEST(RelayedFrameWrapper, EmptyFrameIsPresentAndNoJson) {
  try {
    // A default span has a null pointer and size 0. It must still arrive as an empty frame, so the
    // error is about reading the frame and not about a missing argument.
    RelayedFrame::check(std::span<const std::uint8_t>());
    ADD_FAILURE() << "accepted an empty frame";
  } catch (const TolvaneCoreError &error) {
    EXPECT_TRUE(error.message().starts_with("relayed frame: ")) << error.message();
  }
}

}  // namespace
