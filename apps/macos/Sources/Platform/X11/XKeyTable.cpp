#include "Platform/X11/XKeyTable.h"

#include <array>

namespace farhand::platform {
namespace {

// Index: virtual key code 0 ... 127; value: X key code, 0 for none.
constexpr std::array<std::uint8_t, 128> kTable = [] {
  std::array<std::uint8_t, 128> t{};
  auto set = [&t](int virtualKey, int xKeycode) { t[virtualKey] = static_cast<std::uint8_t>(xKeycode); };
  // Letters and digits row by row, at their ANSI positions.
  set(0, 38);    // A
  set(1, 39);    // S
  set(2, 40);    // D
  set(3, 41);    // F
  set(4, 43);    // H
  set(5, 42);    // G
  set(6, 52);    // Z
  set(7, 53);    // X
  set(8, 54);    // C
  set(9, 55);    // V
  set(10, 94);   // ISO key beside left shift
  set(11, 56);   // B
  set(12, 24);   // Q
  set(13, 25);   // W
  set(14, 26);   // E
  set(15, 27);   // R
  set(16, 29);   // Y
  set(17, 28);   // T
  set(18, 10);   // 1
  set(19, 11);   // 2
  set(20, 12);   // 3
  set(21, 13);   // 4
  set(22, 15);   // 6
  set(23, 14);   // 5
  set(24, 21);   // =
  set(25, 18);   // 9
  set(26, 16);   // 7
  set(27, 20);   // -
  set(28, 17);   // 8
  set(29, 19);   // 0
  set(30, 35);   // ]
  set(31, 32);   // O
  set(32, 30);   // U
  set(33, 34);   // [
  set(34, 31);   // I
  set(35, 33);   // P
  set(36, 36);   // Return
  set(37, 46);   // L
  set(38, 44);   // J
  set(39, 48);   // '
  set(40, 45);   // K
  set(41, 47);   // ;
  set(42, 51);   // backslash
  set(43, 59);   // ,
  set(44, 61);   // /
  set(45, 57);   // N
  set(46, 58);   // M
  set(47, 60);   // .
  set(48, 23);   // Tab
  set(49, 65);   // Space
  set(50, 49);   // `
  set(51, 22);   // Backspace
  set(53, 9);    // Escape
  set(54, 134);  // right Command -> Super_R
  set(55, 133);  // Command -> Super_L
  set(56, 50);   // Shift
  set(57, 66);   // Caps Lock
  set(58, 64);   // Option -> Alt_L
  set(59, 37);   // Control
  set(60, 62);   // right Shift
  set(61, 108);  // right Option -> Alt_R
  set(62, 105);  // right Control
  // 63, Fn: no X key.
  set(64, 195);   // F17
  set(65, 91);    // keypad .
  set(67, 63);    // keypad *
  set(69, 86);    // keypad +
  set(71, 77);    // Clear (Num Lock position)
  set(75, 106);   // keypad /
  set(76, 104);   // keypad Enter
  set(78, 82);    // keypad -
  set(79, 196);   // F18
  set(80, 197);   // F19
  set(81, 125);   // keypad =
  set(82, 90);    // keypad 0
  set(83, 87);    // keypad 1
  set(84, 88);    // keypad 2
  set(85, 89);    // keypad 3
  set(86, 83);    // keypad 4
  set(87, 84);    // keypad 5
  set(88, 85);    // keypad 6
  set(89, 79);    // keypad 7
  set(90, 198);   // F20
  set(91, 80);    // keypad 8
  set(92, 81);    // keypad 9
  set(96, 71);    // F5
  set(97, 72);    // F6
  set(98, 73);    // F7
  set(99, 69);    // F3
  set(100, 74);   // F8
  set(101, 75);   // F9
  set(103, 95);   // F11
  set(105, 107);  // F13 position -> Print (a PC keyboard's key there; see VirtualKey::print)
  set(106, 194);  // F16
  set(107, 192);  // F14
  set(109, 76);   // F10
  set(110, 135);  // Menu
  set(111, 96);   // F12
  set(113, 193);  // F15
  set(114, 118);  // Help -> Insert
  set(115, 110);  // Home
  set(116, 112);  // Page Up
  set(117, 119);  // forward Delete
  set(118, 70);   // F4
  set(119, 115);  // End
  set(120, 68);   // F2
  set(121, 117);  // Page Down
  set(122, 67);   // F1
  set(123, 113);  // Left
  set(124, 114);  // Right
  set(125, 116);  // Down
  set(126, 111);  // Up
  return t;
}();

}  // namespace

std::optional<std::uint8_t> xKeycodeForVirtualKey(std::uint16_t virtualKey) {
  if (virtualKey >= kTable.size() || kTable[virtualKey] == 0) return std::nullopt;
  return kTable[virtualKey];
}

bool isKeypadNumber(std::uint16_t virtualKey) {
  return virtualKey == 65 || (virtualKey >= 82 && virtualKey <= 89) || virtualKey == 91 || virtualKey == 92;
}

KeyModifiers keyModifiersFromXState(unsigned int state) {
  std::int64_t bits = 0;
  if (state & 1u) bits |= KeyModifiers::shift;
  if (state & 2u) bits |= KeyModifiers::capsLock;
  if (state & 4u) bits |= KeyModifiers::control;
  if (state & 8u) bits |= KeyModifiers::option;
  if (state & 64u) bits |= KeyModifiers::command;
  return KeyModifiers::fromRaw(bits);
}

}  // namespace farhand::platform
