/*
 * Looks up the key chord of a gesture and expands it into the events that perform it. action()
 * picks a keycode, modifier bits and sometimes a posting tap; events() then lets the KeyCombo
 * build the presses and releases, or wraps an application path in a single launch event.
 */
#include "FarHandCore/Input/GestureCatalog.h"

namespace farhand {
namespace {

GestureAction combo(std::uint16_t keycode, std::int64_t modifiers, std::optional<PostingTap> tap = std::nullopt) {
  return GestureAction{KeyCombo{keycode, KeyModifiers::fromRaw(modifiers), tap}};
}

}  // namespace

std::vector<InjectedEvent> GestureAction::events() const {
  if (const auto *shortcut = std::get_if<KeyCombo>(&value)) return shortcut->events();
  return {InjectedEvent::launchApplication(std::get<LaunchApplication>(value).path)};
}

GestureAction GestureCatalog::action(GestureName gesture) {
  using M = KeyModifiers;
  switch (gesture) {
    case GestureName::missionControl:  // the overview: Super pressed and released alone
      // Super is the main key here, with no modifiers, so the batch is a key down and a key up
      // with empty flags, not two modifier changes.
      return combo(VirtualKey::command, 0);
    case GestureName::appExpose:  // the windows of the focused application
      return combo(VirtualKey::grave, M::option);
    case GestureName::showDesktop:
      return combo(VirtualKey::d, M::command);
    case GestureName::launchpad:  // the application grid
      return combo(VirtualKey::a, M::command);
    case GestureName::spotlight:  // the run-command dialog
      return combo(VirtualKey::f2, M::option);
    case GestureName::appSwitcher:
      return combo(VirtualKey::tab, M::option);
    case GestureName::screenshotRegion:  // the screenshot tool
      return combo(VirtualKey::print, 0);
    case GestureName::forceQuit:  // closes the focused window
      // A tap puts a tap switch at the head of the batch: tap, option down, F4 down, F4 up, option
      // up.
      return combo(VirtualKey::f4, M::option, PostingTap::annotatedSession);
    case GestureName::lockScreen:
      return combo(VirtualKey::l, M::command, PostingTap::annotatedSession);
  }
  // Every enumerator returns above, so only a value outside the enum gets Escape.
  return combo(VirtualKey::escape, 0);
}

}  // namespace farhand
