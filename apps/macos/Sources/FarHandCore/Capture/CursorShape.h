// The kind of pointer the host's system shows, by wire name. The controller draws a matching
// pointer over the remote picture; no bitmap travels.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace farhand {

enum class CursorShape {
  arrow,
  iBeam,
  crosshair,
  pointingHand,
  openHand,
  closedHand,
  resizeLeftRight,
  resizeUpDown,
  resizeDiagonalNESW,
  resizeDiagonalNWSE,
  notAllowed,
  busy,
};

inline constexpr std::array<CursorShape, 12> allCursorShapes{CursorShape::arrow,
                                                             CursorShape::iBeam,
                                                             CursorShape::crosshair,
                                                             CursorShape::pointingHand,
                                                             CursorShape::openHand,
                                                             CursorShape::closedHand,
                                                             CursorShape::resizeLeftRight,
                                                             CursorShape::resizeUpDown,
                                                             CursorShape::resizeDiagonalNESW,
                                                             CursorShape::resizeDiagonalNWSE,
                                                             CursorShape::notAllowed,
                                                             CursorShape::busy};

std::string_view wireName(CursorShape shape);
// Exact, case-sensitive match; none for an unknown name.
std::optional<CursorShape> cursorShapeFromRawValue(std::string_view text);
// As cursorShapeFromRawValue, with the arrow for an unknown name.
CursorShape cursorShapeFromWire(std::string_view text);

}  // namespace farhand
