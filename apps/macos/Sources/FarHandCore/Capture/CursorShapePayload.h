// "cursor_shape": the wire name of the cursor the host shows. Unknown names are kept as they
// arrived and read as the arrow.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "FarHandCore/Capture/CursorShape.h"

namespace farhand {

struct CursorShapePayload {
  static constexpr std::string_view typeName = "CursorShapePayload";

  std::string shape;

  static CursorShapePayload make(CursorShape cursor) { return {std::string(wireName(cursor))}; }
  CursorShape cursorShape() const { return cursorShapeFromWire(shape); }

  nlohmann::json toJson() const;
  static CursorShapePayload fromJson(const nlohmann::json &json);
  bool operator==(const CursorShapePayload &) const = default;
};

}  // namespace farhand
