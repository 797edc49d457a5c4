// The controller's modifier keys from Qt's keyboard modifiers: Shift, Control, Alt (option) and
// Meta (Super on X: command). Caps lock is not a Qt modifier; the caller passes its lock state
// (on X, LockMask of the event's native modifiers). Function has no key here.
#pragma once

#include <Qt>

#include "FarHandCore/Input/KeyModifiers.h"

namespace farhand {

KeyModifiers keyModifiersFromQt(Qt::KeyboardModifiers modifiers, bool capsLock);

}  // namespace farhand
