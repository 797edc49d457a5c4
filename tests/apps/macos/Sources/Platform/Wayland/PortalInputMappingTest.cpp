/*
 * Checks how X-style input requests turn into portal calls, and which keyboard state the mapping
 * derives from them. Each table case gets a fresh mapping and compares the complete call list, so
 * a dropped request shows as an absent call. The separate test keeps one mapping over several
 * batches, because held keys and lock toggles build up from one batch to the next.
 */
#include "Platform/Wayland/PortalInputMapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace farhand::platform {
namespace {

using Call = PortalInputCall;

struct MappingCase {
  std::string name;
  std::vector<XAction> actions;
  std::vector<Call> calls;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const MappingCase &mappingCase, std::ostream *out) { *out << mappingCase.name; }

class PortalInputMappingTable : public ::testing::TestWithParam<MappingCase> {};

TEST_P(PortalInputMappingTable, MapsXRequestsOntoPortalCalls) {
  PortalInputMapping mapping;
  EXPECT_EQ(mapping.map(GetParam().actions), GetParam().calls);
}

// X keycodes are the evdev codes plus 8: 38 gives 30, 133 gives 125, and 8 would give 0, which is
// no key. Buttons 2 and 3 swap order, since evdev counts left 272, right 273, middle 274. Wheel
// buttons 4 to 7 act on the press alone, so eight requests give four calls. The names become test
// names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortalInputMappingTable,
    ::testing::Values(
        MappingCase{"MotionIsAbsoluteInStreamPixels", {XAction::motion(640, 359)}, {Call::motionTo(640, 359)}},
        MappingCase{"ButtonsBecomeEvdevButtons",
                    {XAction::button(1, true), XAction::button(1, false), XAction::button(3, true),
                     XAction::button(2, true)},
                    {Call::buttonOf(272, true), Call::buttonOf(272, false), Call::buttonOf(273, true),
                     Call::buttonOf(274, true)}},
        MappingCase{"WheelButtonsBecomeOneDiscreteStepAtTheirPress",
                    {XAction::button(4, true), XAction::button(4, false), XAction::button(5, true),
                     XAction::button(5, false), XAction::button(6, true), XAction::button(6, false),
                     XAction::button(7, true), XAction::button(7, false)},
                    {Call::axisSteps(0, -1), Call::axisSteps(0, 1), Call::axisSteps(1, -1), Call::axisSteps(1, 1)}},
        MappingCase{"KeysBecomeEvdevCodes",
                    {XAction::key(38, true), XAction::key(38, false), XAction::key(133, true)},
                    {Call::keyOf(30, true), Call::keyOf(30, false), Call::keyOf(125, true)}},
        MappingCase{"AutoRepeatRequestsAreLeftToTheClient",
                    {XAction::autoRepeat(38, false), XAction::key(38, true), XAction::autoRepeat(38, true)},
                    {Call::keyOf(30, true)}},
        MappingCase{"UnknownButtonsAndImpossibleKeycodesAreDropped",
                    {XAction::button(9, true), XAction::key(8, true)},
                    {}}),
    [](const auto &param) { return param.param.name; });

TEST(PortalInputMappingTest, TracksHeldModifiersAndLockTogglesFromWhatItPosted) {
  PortalInputMapping mapping;
  EXPECT_EQ(mapping.keyboardState(), XKeyboardState{});

  mapping.map({XAction::key(50, true), XAction::key(105, true)});  // left Shift, right Control
  XKeyboardState held;
  held.modifiers.rawValue = KeyModifiers::shift | KeyModifiers::control;
  EXPECT_EQ(mapping.keyboardState(), held);

  // Both Shift keys down, one released: Shift is still held.
  mapping.map({XAction::key(62, true), XAction::key(50, false), XAction::key(105, false)});
  // Key 62 is still down and keeps Shift set; Control went with key 105.
  held.modifiers.rawValue = KeyModifiers::shift;
  EXPECT_EQ(mapping.keyboardState(), held);

  // Caps Lock and Num Lock toggle at each press, not at release.
  mapping.map({XAction::key(66, true), XAction::key(66, false), XAction::key(77, true), XAction::key(77, false)});
  held.modifiers.rawValue = KeyModifiers::shift | KeyModifiers::capsLock;
  // Num Lock is kept apart from the modifier bits.
  held.numLock = true;
  EXPECT_EQ(mapping.keyboardState(), held);
  mapping.map({XAction::key(66, true), XAction::key(66, false)});
  // The second press of key 66 clears Caps Lock, while Num Lock stays on from before.
  held.modifiers.rawValue = KeyModifiers::shift;
  EXPECT_EQ(mapping.keyboardState(), held);

  // Key 62 and Num Lock are still on here, so the reset has to clear both a held key and a toggle.
  mapping.reset();
  EXPECT_EQ(mapping.keyboardState(), XKeyboardState{});
}

}  // namespace
}  // namespace farhand::platform
