// The data-channel payloads: the catalogue's own records, the input records, cursor shapes,
// clipboard text and quality.
#include <gtest/gtest.h>

#include "FarHandCore/Capture/CursorShapePayload.h"
#include "FarHandCore/Input/ClickPayload.h"
#include "FarHandCore/Input/ClipboardTextPayload.h"
#include "FarHandCore/Input/GesturePayload.h"
#include "FarHandCore/Input/KeyPayload.h"
#include "FarHandCore/Input/MouseButtonPayload.h"
#include "FarHandCore/Input/ScrollPayload.h"
#include "FarHandCore/Protocol/CtrlType.h"
#include "FarHandCore/Protocol/DisplayInfoPayload.h"
#include "FarHandCore/Protocol/Envelope.h"
#include "FarHandCore/Protocol/MouseMovePayload.h"
#include "FarHandCore/Protocol/PingPayload.h"
#include "FarHandCore/Protocol/SessionClosePayload.h"
#include "FarHandCore/Transport/QualityPayload.h"
#include "PayloadReading.h"

namespace farhand {
namespace {

using testing::failure;
using testing::read;

// Builds the refusal text that out-of-range fields share. Comparing the whole text also proves
// which field was reported, not just that something failed.
std::string outOfRange(const char *record, const char *field) {
  return std::string(record) + ": " + field + " is not finite or is out of range";
}

// The limits themselves are accepted: 1 and 32768 for width and height, 0.25 and 16 for scale.
TEST(DataChannelPayloads, DisplayInfoBoundsAreTestedInFieldOrder) {
  EXPECT_TRUE(read<DisplayInfoPayload>(R"({"w":1,"h":1,"scale":0.25})").ok());
  EXPECT_TRUE(read<DisplayInfoPayload>(R"({"w":32768,"h":32768,"scale":16})").ok());
  // The first row breaks both w and h but reports w, which fixes the order of the checks.
  const std::pair<const char *, const char *> refused[] = {
      {R"({"w":0,"h":0,"scale":1})", "w"},
      {R"({"w":1920,"h":32769,"scale":1})", "h"},
      {R"({"w":1920,"h":1080,"scale":0.2})", "scale"},
      {R"({"w":1920,"h":1080,"scale":16.5})", "scale"},
  };
  for (const auto &[payload, field] : refused) {
    EXPECT_EQ(failure<DisplayInfoPayload>(payload), outOfRange("DisplayInfoPayload", field)) << payload;
  }
  // A missing field is refused as well; only the presence of a text is checked, not its wording.
  EXPECT_FALSE(failure<DisplayInfoPayload>(R"({"w":1,"h":1})").empty());
}

// Coordinates may lie outside 0 to 1, up to 4 either way with the limit included. A negative
// sequence number is accepted. When x and y are both too large, x is the one reported.
TEST(DataChannelPayloads, MouseMoveBoundsAndSequence) {
  EXPECT_TRUE(read<MouseMovePayload>(R"({"x":-4.0,"y":4,"seq":-1})").ok());
  EXPECT_TRUE(read<MouseMovePayload>(R"({"x":0.5,"y":0.5,"seq":0})").ok());
  EXPECT_EQ(failure<MouseMovePayload>(R"({"x":-4.5,"y":9,"seq":1})"), outOfRange("MouseMovePayload", "x"));
  EXPECT_EQ(failure<MouseMovePayload>(R"({"x":0.5,"y":7,"seq":1})"), outOfRange("MouseMovePayload", "y"));
}

TEST(DataChannelPayloads, PingSessionCloseAndTypes) {
  // This value does not fit in 32 bits, so the field has to be wider.
  EXPECT_EQ(read<PingPayload>(R"({"t":1700000000000})")->t, 1700000000000);
  EXPECT_EQ(read<SessionClosePayload>(R"({"reason":""})")->reason, "");
  // Has to be raised together with the catalogue when a type is added.
  EXPECT_EQ(CtrlType::all.size(), 17u);
  EXPECT_EQ(CtrlType::channelFor(CtrlType::mouseMove), "hi");
  // Names match exactly, and one that is not recognised goes to "ctrl" instead of failing.
  EXPECT_EQ(CtrlType::channelFor("Mouse_move"), "ctrl");
}

// Buttons and clicks share the limit of 4 with mouse moves, while scroll deltas may reach 100000
// either way. Just past the limit, 4.0001 and -100000.5 are refused.
TEST(InputPayloads, CoordinatesAndDeltasAreBounded) {
  EXPECT_TRUE(read<MouseButtonPayload>(R"({"button":0,"x":4,"y":-4})").ok());
  EXPECT_TRUE(read<ClickPayload>(R"({"button":0,"x":2.5,"y":0,"count":2})").ok());
  EXPECT_EQ(failure<MouseButtonPayload>(R"({"button":0,"x":4.0001,"y":0})"), outOfRange("MouseButtonPayload", "x"));
  EXPECT_EQ(failure<ClickPayload>(R"({"button":0,"x":0,"y":-5,"count":1})"), outOfRange("ClickPayload", "y"));
  EXPECT_TRUE(read<ScrollPayload>(R"({"dx":100000,"dy":0,"phase":"begin"})").ok());
  EXPECT_EQ(failure<ScrollPayload>(R"({"dx":0,"dy":-100000.5,"phase":"x"})"), outOfRange("ScrollPayload", "dy"));
}

// Odd but well-formed values pass decoding. The accessors narrow them afterwards, either to
// nothing, to a default or to the nearest allowed value.
TEST(InputPayloads, DerivedValuesApplyTheirRanges) {
  const auto key = read<KeyPayload>(R"({"keycode":12,"mods":9})");
  ASSERT_TRUE(key.ok());
  EXPECT_FALSE(key->chars);
  // An absent chars is left out when writing, not written as null, so the payload survives a round
  // trip unchanged.
  EXPECT_EQ(WireJson::write(key->toJson()), R"({"keycode":12,"mods":9})");
  EXPECT_EQ(key->modifiers().rawValue, KeyModifiers::shift | KeyModifiers::command);
  // Bits outside the known modifiers are dropped: 64 leaves nothing, and -1, with all its bits
  // set, leaves exactly the known ones.
  EXPECT_EQ(KeyModifiers::fromWire(64).rawValue, 0);
  EXPECT_EQ(KeyModifiers::fromWire(-1).rawValue, KeyModifiers::all);
  // 65536 is one more than 16 bits can hold. Such a code gives no key instead of wrapping round to
  // 0.
  EXPECT_FALSE((KeyPayload{65536, 0, std::nullopt}).virtualKey());
  EXPECT_FALSE((KeyPayload{-1, 0, std::nullopt}).virtualKey());
  // The platform flags use other bit positions than the wire: 0x20000 for shift and 0x100000 for
  // command make 0x120000.
  EXPECT_EQ(KeyModifiers::fromRaw(KeyModifiers::shift | KeyModifiers::command).flags(), 0x120000u);
  EXPECT_EQ(KeyModifiers::fromFlags(0x900000).rawValue, KeyModifiers::command | KeyModifiers::function);

  EXPECT_FALSE((MouseButtonPayload{3, 0, 0}).mouseButton());
  EXPECT_FALSE((MouseButtonPayload{-1, 0, 0}).mouseButton());
  EXPECT_EQ(MouseButtonPayload::make(MouseButton::middle, 0, 0).mouseButton(), MouseButton::middle);
  // Clamped to 1 through 3, so 0 and -5 become 1 and 7 becomes 3.
  for (auto [count, clamped] : {std::pair{0, 1}, {-5, 1}, {2, 2}, {7, 3}}) {
    EXPECT_EQ((ClickPayload{0, 0, 0, count}).clampedCount(), clamped);
  }

  // Phases ignore case, but spaces are not trimmed, so "momentum " falls back to changed. Gestures
  // below are stricter: case matters, and an unknown name gives none.
  EXPECT_EQ((ScrollPayload{0, 0, "BEGIN"}).scrollPhase(), ScrollPhase::begin);
  for (const char *other : {"", "sideways", "momentum "}) {
    EXPECT_EQ((ScrollPayload{0, 0, other}).scrollPhase(), ScrollPhase::changed) << other;
  }
  EXPECT_EQ((GesturePayload{"mission_control"}).gesture(), GestureName::missionControl);
  EXPECT_FALSE((GesturePayload{"Mission_control"}).gesture());
  EXPECT_EQ(displayName(GestureName::appExpose), "Windows of This App");
}

// The received name is stored as it came, and only the derived shape falls back to the arrow. A
// shape that is not a string is refused.
TEST(InputPayloads, CursorShapesKeepUnknownNames) {
  const auto shape = read<CursorShapePayload>(R"({"shape":"spinning_wheel"})");
  ASSERT_TRUE(shape.ok());
  EXPECT_EQ(shape->shape, "spinning_wheel");
  EXPECT_EQ(shape->cursorShape(), CursorShape::arrow);
  EXPECT_EQ(CursorShapePayload::make(CursorShape::resizeDiagonalNESW).shape, "resize_diag_nesw");
  EXPECT_FALSE(failure<CursorShapePayload>(R"({"shape":3})").empty());
  for (CursorShape each : allCursorShapes)
    EXPECT_EQ(cursorShapeFromRawValue(wireName(each)), each);
}

// Only the size of the text is shown: "my secret text" is 14 bytes. The third value is left out of
// the description too.
TEST(InputPayloads, ClipboardDescriptionNeverShowsTheText) {
  const ClipboardTextPayload clip{"my secret text", "123456789", "ABCDEFGHIJKLMNOP"};
  EXPECT_EQ(clip.description(), "clipboard_text(originId: 123456789, 14 bytes, text: <redacted>)");
  EXPECT_FALSE(failure<ClipboardTextPayload>(R"({"text":"a","originId":"b"})").empty());
}

// Leniency covers case and unknown words, which become automatic; " sharp" does so because of its
// space. The raw lookup stays case-sensitive, and a mode that is missing or not a string is still
// refused.
TEST(QualityPayloads, ModesReadLeniently) {
  EXPECT_EQ((QualityPayload{"SMOOTH"}).wireMode(), QualityWireMode::smooth);
  EXPECT_EQ((QualityPayload{" sharp"}).wireMode(), QualityWireMode::automatic);
  EXPECT_FALSE(qualityWireModeFromRawValue("Sharp"));
  EXPECT_EQ(QualityPayload::make(QualityWireMode::automatic).mode, "auto");
  EXPECT_FALSE(failure<QualityPayload>(R"({"mode":1})").empty());
  EXPECT_FALSE(failure<QualityPayload>("{}").empty());
}

}  // namespace
}  // namespace farhand
