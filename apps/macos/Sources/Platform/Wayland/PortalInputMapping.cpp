/*
 * Converts X input actions into portal calls and, in the same pass, records which modifiers are
 * down and which locks are on. map() changes that record, keyboardState() turns it into modifier
 * bits, and reset() clears it. The record follows only the keys passed to map(), so skipping or
 * repeating a batch makes it wrong.
 */
#include "Platform/Wayland/PortalInputMapping.h"

#include <array>
#include <utility>

#include "Platform/X11/XKeyTable.h"

namespace farhand::platform {
namespace {

// X key codes of the modifier keys, left and right, with their bits.
constexpr std::array<std::pair<unsigned int, std::int64_t>, 8> kModifierKeys{{
    {50, KeyModifiers::shift},
    {62, KeyModifiers::shift},
    {37, KeyModifiers::control},
    {105, KeyModifiers::control},
    {64, KeyModifiers::option},
    {108, KeyModifiers::option},
    {133, KeyModifiers::command},
    {134, KeyModifiers::command},
}};

// X key codes sit 8 above evdev's: X code 50, left Shift, is sent as 42.
constexpr int kEvdevOffset = 8;

}  // namespace

std::vector<PortalInputCall> PortalInputMapping::map(const std::vector<XAction> &actions) {
  std::vector<PortalInputCall> calls;
  for (const XAction &action : actions) {
    switch (action.kind) {
      case XAction::Kind::motion:
        calls.push_back(PortalInputCall::motionTo(action.x, action.y));
        break;
      case XAction::Kind::button:
        switch (action.code) {
          case 1:
            calls.push_back(PortalInputCall::buttonOf(buttonLeft, action.on));
            break;
          case 2:
            calls.push_back(PortalInputCall::buttonOf(buttonMiddle, action.on));
            break;
          case 3:
            calls.push_back(PortalInputCall::buttonOf(buttonRight, action.on));
            break;
          case 4:  // up
          case 5:  // down
            // X sends a wheel step as a press and a release, so only the press counts; otherwise
            // each notch would scroll twice. Pressing button 4 gives -1 on axis 0, and its release
            // gives nothing.
            if (action.on) calls.push_back(PortalInputCall::axisSteps(0, action.code == 4 ? -1 : 1));
            break;
          case 6:  // left
          case 7:  // right
            if (action.on) calls.push_back(PortalInputCall::axisSteps(1, action.code == 6 ? -1 : 1));
            break;
          // Other button numbers have no mapping here and produce no call.
          default:
            break;
        }
        break;
      case XAction::Kind::key: {
        // Codes up to 8 would become zero or negative after the offset, so they are neither sent
        // nor tracked.
        if (action.code <= kEvdevOffset) break;
        calls.push_back(PortalInputCall::keyOf(static_cast<std::int32_t>(action.code) - kEvdevOffset, action.on));
        // At most one entry matches. Keys are stored rather than bits, so with 50 and 62 both
        // down, releasing 62 leaves Shift held by 50.
        for (const auto &[key, bit] : kModifierKeys) {
          (void)bit;
          if (key != action.code) continue;
          if (action.on) {
            heldKeys_.insert(key);
          } else {
            heldKeys_.erase(key);
          }
        }
        // Lock keys toggle on press, as a keyboard's do.
        if (action.on && action.code == XModifierKeys::capsLock) capsLock_ = !capsLock_;
        // A release leaves the toggle alone, while each further press flips it again.
        if (action.on && action.code == XModifierKeys::numLock) numLock_ = !numLock_;
        break;
      }
      case XAction::Kind::autoRepeat:
        break;
    }
  }
  return calls;
}

XKeyboardState PortalInputMapping::keyboardState() const {
  XKeyboardState state;
  for (const auto &[key, bit] : kModifierKeys) {
    // Left and right keys share a bit, so either one held is enough to set it.
    if (heldKeys_.count(key) != 0) state.modifiers.rawValue |= bit;
  }
  if (capsLock_) state.modifiers.rawValue |= KeyModifiers::capsLock;
  state.numLock = numLock_;
  return state;
}

void PortalInputMapping::reset() {
  heldKeys_.clear();
  capsLock_ = false;
  numLock_ = false;
}

}  // namespace farhand::platform
