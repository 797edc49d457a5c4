/*
 * Translates cursor shapes to and from their wire names by searching one table, so both directions
 * agree.
 */
#include "FarHandCore/Capture/CursorShape.h"

#include <utility>

namespace farhand {

namespace {
// Each shape needs its own entry, since one without is sent as "arrow". Raising the size without
// adding an entry would leave a zeroed pair, the arrow with an empty name, and an empty text would
// then be recognised.
constexpr std::array<std::pair<CursorShape, std::string_view>, 12> kNames{{
    {CursorShape::arrow, "arrow"},
    {CursorShape::iBeam, "ibeam"},
    {CursorShape::crosshair, "crosshair"},
    {CursorShape::pointingHand, "pointing_hand"},
    {CursorShape::openHand, "open_hand"},
    {CursorShape::closedHand, "closed_hand"},
    {CursorShape::resizeLeftRight, "resize_lr"},
    {CursorShape::resizeUpDown, "resize_ud"},
    {CursorShape::resizeDiagonalNESW, "resize_diag_nesw"},
    {CursorShape::resizeDiagonalNWSE, "resize_diag_nwse"},
    {CursorShape::notAllowed, "not_allowed"},
    {CursorShape::busy, "busy"},
}};
}  // namespace

std::string_view wireName(CursorShape shape) {
  for (const auto &[candidate, name] : kNames) {
    if (candidate == shape) return name;
  }
  return "arrow";
}

std::optional<CursorShape> cursorShapeFromRawValue(std::string_view text) {
  for (const auto &[shape, name] : kNames) {
    if (name == text) return shape;
  }
  return std::nullopt;
}

CursorShape cursorShapeFromWire(std::string_view text) {
  return cursorShapeFromRawValue(text).value_or(CursorShape::arrow);
}

}  // namespace farhand
