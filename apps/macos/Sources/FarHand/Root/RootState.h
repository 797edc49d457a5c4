// What the main window's root view shows, as plain values read from the application's state.
//
// Built by the window's binding each time the state changes; compared to skip redundant updates.
#pragma once

#include <QString>
#include <optional>

#include "FarHandCore/Settings/AppRole.h"

namespace farhand {

struct RootState {
  std::optional<QString> developmentServerBanner;
  bool showsRemoteScreen = false;
  std::optional<QString> identityError;
  bool identityErrorIsResettable = false;
  AppRole role = AppRole::host;
  // The identity is being opened (it may wait for the keyring's prompt).
  bool identityOpening = false;

  bool operator==(const RootState &) const = default;
};

}  // namespace farhand
