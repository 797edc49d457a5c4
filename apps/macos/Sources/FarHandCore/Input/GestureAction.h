// What performing a gesture means: a keyboard shortcut or opening an application.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "FarHandCore/Input/KeyCombo.h"

namespace farhand {

struct GestureAction {
  struct LaunchApplication {
    std::string path;
    bool operator==(const LaunchApplication &) const = default;
  };

  std::variant<KeyCombo, LaunchApplication> value;

  std::vector<InjectedEvent> events() const;
  bool operator==(const GestureAction &) const = default;
};

}  // namespace farhand
