/*
 * Expands a shortcut into a self-contained batch that releases each modifier it pressed.
 */
#include "FarHandCore/Input/KeyCombo.h"

namespace farhand {

std::vector<InjectedEvent> KeyCombo::events() const {
  std::vector<InjectedEvent> events;
  if (tap) events.push_back(InjectedEvent::postingTap(*tap));
  std::vector<std::pair<std::int64_t, std::uint16_t>> presses;
  for (const auto &entry : pressOrder) {
    if (modifiers.contains(entry.first)) presses.push_back(entry);
  }
  auto flags = KeyModifiers{};
  for (const auto &[bit, key] : presses) {
    flags.rawValue |= bit;
    events.push_back(InjectedEvent::flagsChanged(key, flags));
  }
  events.push_back(InjectedEvent::key(keycode, true, flags));
  events.push_back(InjectedEvent::key(keycode, false, flags));
  // Flags hold the state after each change. For control and shift around a key they run: control,
  // both, both for key down and up, control, none.
  for (auto it = presses.rbegin(); it != presses.rend(); ++it) {
    flags.rawValue &= ~it->first;
    events.push_back(InjectedEvent::flagsChanged(it->second, flags));
  }
  return events;
}

}  // namespace farhand
