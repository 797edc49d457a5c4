// What the development switches change in the application state object's components
// (FarHandCore/Config/DevelopmentHooks.h). In the released application every switch is off and
// nothing here changes anything.
//
// identityDirectory: the identity, its secrets, the account's stored token and the settings'
// secrets live in owner-only files in that folder (never the keyring); loopbackICE: every peer
// connection also gathers on 127.0.0.1, so two copies on one machine can connect. The capture
// source switch is read by the default coordinator factory itself. Main thread, before AppModel is
// built.
#pragma once

#include <filesystem>

#include "FarHand/Model/AppModelDependencies.h"

namespace farhand {

class DevelopmentDependencies {
 public:
  static void apply(AppModelDependencies &dependencies);
  // The identity folder this process uses: the development one when set, else the default one.
  static std::filesystem::path identityFolder();
};

}  // namespace farhand
