/*
 * Answers keyboard and output queries from the shared X connection and turns a batch of actions
 * into XTest requests on it. keyboardState() waits for the server's reply, while execute() only
 * queues requests and sends them together at its end. Without a display, keyboardState() returns
 * an empty state and execute() does nothing, so callers see no error.
 */
#include "Platform/X11/XInputDevice.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "Platform/X11/X11Connection.h"
#include "Platform/X11/XKeyTable.h"

namespace farhand::platform {

bool XTestInputDevice::trusted() { return X11Connection::shared().hasXTest(); }

XKeyboardState XTestInputDevice::keyboardState() {
  Display *d = X11Connection::shared().display();
  if (d == nullptr) return {};
  XkbStateRec state{};
  if (XkbGetState(d, XkbUseCoreKbd, &state) != Success) return {};
  // Held modifiers from the base state, Caps Lock and Num Lock from the locked state.
  const unsigned int held = state.base_mods & ~static_cast<unsigned int>(LockMask);
  const unsigned int locked = state.locked_mods;
  XKeyboardState result;
  // LockMask is stripped from the base bits because there it shows the Caps Lock key being held,
  // not the lock being on. With Shift held and the lock on, base 1 and locked 2 combine to 3.
  result.modifiers = keyModifiersFromXState(held | (locked & LockMask));
  result.numLock = (locked & Mod2Mask) != 0;
  return result;
}

DisplayRect XTestInputDevice::targetBounds() {
  const auto rect = X11Connection::shared().mainOutputBounds();
  if (!rect) return {};
  return DisplayRect{double(rect->x), double(rect->y), double(rect->width), double(rect->height)};
}

void XTestInputDevice::execute(const std::vector<XAction> &actions) {
  Display *d = X11Connection::shared().display();
  if (d == nullptr || actions.empty()) return;
  const int screen = DefaultScreen(d);
  for (const auto &action : actions) {
    switch (action.kind) {
      case XAction::Kind::motion:
        XTestFakeMotionEvent(d, screen, action.x, action.y, CurrentTime);
        break;
      case XAction::Kind::button:
        XTestFakeButtonEvent(d, action.code, action.on ? True : False, CurrentTime);
        break;
      case XAction::Kind::key:
        XTestFakeKeyEvent(d, action.code, action.on ? True : False, CurrentTime);
        break;
      case XAction::Kind::autoRepeat: {
        XKeyboardControl control{};
        control.key = static_cast<int>(action.code);
        control.auto_repeat_mode = action.on ? AutoRepeatModeDefault : AutoRepeatModeOff;
        // KBKey confines the change to this one key; without it the repeat mode of the whole
        // keyboard would change.
        XChangeKeyboardControl(d, KBKey | KBAutoRepeatMode, &control);
        break;
      }
    }
  }
  XFlush(d);
}

}  // namespace farhand::platform
