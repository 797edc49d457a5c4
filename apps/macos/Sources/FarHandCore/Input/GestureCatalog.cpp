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
    case GestureName::missionControl:
      return combo(VirtualKey::upArrow, M::control | M::function);
    case GestureName::appExpose:
      return combo(VirtualKey::downArrow, M::control | M::function);
    case GestureName::showDesktop:
      return combo(VirtualKey::f11, M::function);
    case GestureName::launchpad:
      return GestureAction{GestureAction::LaunchApplication{std::string(launchpadPath)}};
    case GestureName::spotlight:
      return combo(VirtualKey::space, M::command);
    case GestureName::appSwitcher:
      return combo(VirtualKey::tab, M::command);
    case GestureName::screenshotRegion:
      return combo(VirtualKey::four, M::shift | M::command);
    case GestureName::forceQuit:
      return combo(VirtualKey::escape, M::option | M::command, PostingTap::annotatedSession);
    case GestureName::lockScreen:
      return combo(VirtualKey::q, M::control | M::command, PostingTap::annotatedSession);
  }
  return combo(VirtualKey::escape, 0);
}

}  // namespace farhand
