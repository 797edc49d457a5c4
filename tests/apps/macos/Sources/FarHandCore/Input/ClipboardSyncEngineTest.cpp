/*
 * Exercises the decisions on clipboard text in both directions without a real clipboard. A local
 * change yields a payload to send or nothing, and a received payload yields text to apply or
 * nothing. Both directions share the hash of the last text sent or applied, which stops a text
 * from bouncing between peers. Separate counters tell echoes, oversize texts and private texts
 * apart, so the tests can see why something was held back.
 */
#include <gtest/gtest.h>

#include "FarHandCore/Input/ClipboardSyncEngine.h"
#include "FarHandCore/Input/PasteboardMarker.h"

namespace farhand {
namespace {

const std::vector<std::string> kPlain{"text/plain", "text/plain;charset=utf-8"};

class ClipboardSyncEngineTest : public ::testing::Test {
 protected:
  // Declared before the engine because the engine's constructor takes it. Tests replace the codes
  // afterwards and expect the engine to follow.
  ClipboardSecrets secrets;
  ClipboardSyncEngine engine{"111111111", secrets};

  ClipboardTextPayload incoming(const std::string &text) {
    // The sender differs from the engine's own "111111111" and the hash fits the text, so neither
    // check rejects this payload by itself.
    return {text, "222222222", ClipboardSyncEngine::hash(text)};
  }
};

TEST_F(ClipboardSyncEngineTest, HashIsBase64OfSha256) {
  EXPECT_EQ(ClipboardSyncEngine::hash("abc"), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
}

TEST_F(ClipboardSyncEngineTest, SendsANewTextOnceAndNeverBouncesIt) {
  // Empty text is ignored without being counted, which is why the total below is three and not
  // four.
  EXPECT_EQ(engine.localChange("", kPlain), std::nullopt);
  const auto sent = engine.localChange("hello", kPlain);
  ASSERT_TRUE(sent);
  EXPECT_EQ(*sent, (ClipboardTextPayload{"hello", "111111111", ClipboardSyncEngine::hash("hello")}));
  EXPECT_EQ(engine.localChange("hello", kPlain), std::nullopt);
  EXPECT_EQ(engine.receive(incoming("hello")), std::nullopt);
  // A payload carrying the engine's own sender is an echo even though its text was never seen
  // before.
  EXPECT_EQ(engine.receive(ClipboardTextPayload{"x", "111111111", ClipboardSyncEngine::hash("x")}), std::nullopt);
  EXPECT_EQ(engine.droppedEchoes(), 3);

  EXPECT_EQ(engine.receive(incoming("from the peer")), "from the peer");
  // Applying a peer's text makes it the last known text, so the clipboard change caused by that is
  // held back as the fourth echo.
  EXPECT_EQ(engine.localChange("from the peer", kPlain), std::nullopt);
  EXPECT_EQ(engine.droppedEchoes(), 4);
}

TEST_F(ClipboardSyncEngineTest, LimitIsExactly196608BytesBothWays) {
  // 196608 is 192 * 1024. Each text uses a different letter so that none is mistaken for an echo
  // of another.
  const std::string atLimit(196'608, 'a');
  const std::string overLimit(196'609, 'b');
  EXPECT_TRUE(engine.localChange(atLimit, kPlain));
  EXPECT_EQ(engine.localChange(overLimit, kPlain), std::nullopt);
  EXPECT_EQ(engine.receive(incoming(std::string(196'608, 'c'))), std::string(196'608, 'c'));
  EXPECT_EQ(engine.receive(incoming(std::string(196'609, 'd'))), std::nullopt);
  EXPECT_EQ(engine.droppedOversize(), 2);
}

TEST_F(ClipboardSyncEngineTest, PrivateMarkersKeepEvenHarmlessTextHome) {
  for (const std::string_view marker : PasteboardMarker::privateTypes) {
    EXPECT_EQ(engine.localChange("harmless", {"text/plain", std::string(marker)}), std::nullopt) << marker;
  }
  EXPECT_EQ(engine.droppedPrivate(), 3);
  EXPECT_FALSE(PasteboardMarker::isPrivate({}));
  // Marker names are compared with their exact case: lower-case "concealedtype" is not a marker.
  EXPECT_FALSE(PasteboardMarker::isPrivate({"org.nspasteboard.concealedtype"}));
  // The private drops did not record the text as sent, so the same text goes out once no marker is
  // present.
  EXPECT_TRUE(engine.localChange("harmless", kPlain));
}

TEST_F(ClipboardSyncEngineTest, AnAccessCodeAnywhereInAnySpellingIsNeverSent) {
  // The second entry has no symbols left once separators are removed. It must not match
  // everything, or the eleven-symbol text below would be held back too.
  secrets.replace({"01AB-CDEF-GH1K", "--  --"});
  // These all reduce to a string containing 01ABCDEFGH1K. In "OiAB CDEF GHlK", for example, O
  // becomes 0 while i and l become 1. Extra letters around the code do not hide it.
  const std::vector<std::string> spellings{
      "01ABCDEFGH1K",
      "my code is 01ab-cdef-gh1k, ok",
      "0 1 a b\nc d e f\tg h 1 k",
      "01AB.CDEF.GH1K",
      "OiAB CDEF GHlK",
      "x9z01abcdefgh1kqq",
      "01AB\r\nCDEF\r\nGH1K",
  };
  for (const std::string &text : spellings)
    EXPECT_EQ(engine.localChange(text, kPlain), std::nullopt) << text;
  EXPECT_EQ(engine.droppedPrivate(), static_cast<int>(spellings.size()));
  EXPECT_TRUE(engine.localChange("01ABCDEFGH1", kPlain));  // eleven symbols only
  secrets.replace({});
  EXPECT_TRUE(engine.localChange("01ABCDEFGH1K", kPlain));
}

TEST_F(ClipboardSyncEngineTest, SecretsNormaliseSeparatorsAwayAndO_I_LToDigits) {
  // o, i and l become 0, 1 and 1, and the letters a to d are raised to upper case. The separators,
  // the accented letter and U are dropped.
  EXPECT_EQ(ClipboardSecrets::normalize("oil-ab cd\u00e9.U"), "011ABCD");
  secrets.replace({"0110-0000-0000"});
  EXPECT_TRUE(secrets.contains("OIlO oooo OOOO"));
  secrets.replace({"OILO-OOOO-OOOO"});
  EXPECT_TRUE(secrets.contains("011000000000"));
  EXPECT_FALSE(ClipboardSecrets().contains("anything"));
}

TEST_F(ClipboardSyncEngineTest, DropsIncomingTextWhoseHashDoesNotMatch) {
  // A hash in the wrong encoding and one of another text are both refused. The refusal touches no
  // counter and leaves the last hash unset.
  ClipboardTextPayload wrong = incoming("text");
  wrong.hash = "982d9e3eb996f559e633f4d194def3761d909f5a3b647d1a851fead67c32c9d1";  // hex of the digest
  EXPECT_EQ(engine.receive(wrong), std::nullopt);
  wrong.hash = ClipboardSyncEngine::hash("other text");
  EXPECT_EQ(engine.receive(wrong), std::nullopt);
  EXPECT_EQ(engine.droppedEchoes() + engine.droppedOversize() + engine.droppedPrivate(), 0);
  EXPECT_EQ(engine.lastHash(), std::nullopt);
}

TEST_F(ClipboardSyncEngineTest, AFailedSendIsNotCountedAsSent) {
  const auto first = engine.localChange("first", kPlain);
  ASSERT_TRUE(first);
  const auto second = engine.localChange("second", kPlain);
  ASSERT_TRUE(second);
  // Reporting the failure puts the hash of "first" back, so "second" no longer looks like an echo.
  engine.sendFailed(*second);
  EXPECT_EQ(engine.lastHash(), first->hash);
  EXPECT_TRUE(engine.localChange("second", kPlain));  // sent again on the next change

  // Once something newer was sent or applied, a late failure report changes nothing.
  engine.sendFailed(*first);
  EXPECT_EQ(engine.lastHash(), ClipboardSyncEngine::hash("second"));
  EXPECT_EQ(engine.droppedEchoes(), 0);
}

}  // namespace
}  // namespace farhand
