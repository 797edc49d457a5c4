// The message types of the two peer data channels: "ctrl" (ordered, reliable) carries every type
// but "mouse_move", which travels on "hi" (unordered, no retransmission). Compared exactly.
#pragma once

#include <array>
#include <string_view>

namespace farhand::CtrlType {

inline constexpr std::string_view mouseDown = "mouse_down";
inline constexpr std::string_view mouseUp = "mouse_up";
inline constexpr std::string_view mouseDrag = "mouse_drag";
inline constexpr std::string_view click = "click";
inline constexpr std::string_view keyDown = "key_down";
inline constexpr std::string_view keyUp = "key_up";
inline constexpr std::string_view scroll = "scroll";
inline constexpr std::string_view clipboardText = "clipboard_text";
inline constexpr std::string_view gesture = "gesture";
inline constexpr std::string_view inputReset = "input_reset";
inline constexpr std::string_view displayInfo = "display_info";
inline constexpr std::string_view quality = "quality";
inline constexpr std::string_view ping = "ping";
inline constexpr std::string_view pong = "pong";
inline constexpr std::string_view sessionClose = "session_close";
inline constexpr std::string_view cursorShape = "cursor_shape";
inline constexpr std::string_view mouseMove = "mouse_move";

inline constexpr std::array<std::string_view, 17> all{
    mouseDown,  mouseUp,     mouseDrag, click, keyDown, keyUp,        scroll,      clipboardText, gesture,
    inputReset, displayInfo, quality,   ping,  pong,    sessionClose, cursorShape, mouseMove};

// The data channel a type travels on.
inline constexpr std::string_view ctrlChannel = "ctrl";
inline constexpr std::string_view hiChannel = "hi";
constexpr std::string_view channelFor(std::string_view type) { return type == mouseMove ? hiChannel : ctrlChannel; }

}  // namespace farhand::CtrlType
