// One keyboard shortcut: a main key, the modifier keys held around it and, optionally, the tap it
// must be posted at.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "FarHandCore/Input/InjectedEvent.h"
#include "FarHandCore/Input/VirtualKey.h"

namespace farhand {

struct KeyCombo {
  std::uint16_t keycode = 0;
  KeyModifiers modifiers;
  std::optional<PostingTap> tap;

  // The order modifier keys are pressed in (released in reverse). Caps lock has no entry: it is
  // neither pressed nor carried.
  static constexpr std::array<std::pair<std::int64_t, std::uint16_t>, 5> pressOrder{{
      {KeyModifiers::function, VirtualKey::function},
      {KeyModifiers::control, VirtualKey::control},
      {KeyModifiers::option, VirtualKey::option},
      {KeyModifiers::shift, VirtualKey::shift},
      {KeyModifiers::command, VirtualKey::command},
  }};

  // [postingTap], the modifier presses, key down, key up, the modifier releases.
  std::vector<InjectedEvent> events() const;

  bool operator==(const KeyCombo &) const = default;
};

}  // namespace farhand
