/*
 * Builds the modifier bits from Qt's flags and the caller's caps lock state; Shift and Alt with
 * caps lock on give 1 + 4 + 16 = 21.
 */
#include "FarHandCore/Input/QtKeyModifiers.h"

namespace farhand {

KeyModifiers keyModifiersFromQt(Qt::KeyboardModifiers modifiers, bool capsLock) {
  std::int64_t raw = 0;
  if (modifiers.testFlag(Qt::ShiftModifier)) raw |= KeyModifiers::shift;
  if (modifiers.testFlag(Qt::ControlModifier)) raw |= KeyModifiers::control;
  if (modifiers.testFlag(Qt::AltModifier)) raw |= KeyModifiers::option;
  if (modifiers.testFlag(Qt::MetaModifier)) raw |= KeyModifiers::command;
  if (capsLock) raw |= KeyModifiers::capsLock;
  return KeyModifiers::fromRaw(raw);
}

}  // namespace farhand
