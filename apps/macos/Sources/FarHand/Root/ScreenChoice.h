// Which one screen fills the main window, and the colour behind it.
//
// The first rule that applies wins: a controller's live remote screen; the identity being opened;
// the identity failure; the controller screen; the host screen. The remote screen sits on the stage
// colour, every other screen on the canvas colour. The role switch is offered only on the host and
// controller screens.
// Pure; any thread.
#pragma once

#include "FarHand/Root/RootState.h"
#include "TolvaneDesign/Tokens/TolvaneDynamicColor.h"

namespace farhand {

enum class RootScreen { remoteSession, identityOpening, identityFailure, controller, host };

class ScreenChoice {
 public:
  static RootScreen screen(const RootState &state);
  static TolvaneDesign::TolvaneDynamicColor background(const RootState &state);
  static bool showsRoleSwitch(const RootState &state);
};

}  // namespace farhand
