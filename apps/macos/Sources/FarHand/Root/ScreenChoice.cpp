/*
 * Derives screen, colour and role switch from the same state flags, with no stored state.
 */
#include "FarHand/Root/ScreenChoice.h"

#include "TolvaneDesign/Tokens/TolvaneColor.h"

namespace farhand {

RootScreen ScreenChoice::screen(const RootState &state) {
  // Order matters: a live remote session stays up even if identityError is set.
  if (state.showsRemoteScreen) return RootScreen::remoteSession;
  if (state.identityOpening) return RootScreen::identityOpening;
  if (state.identityError) return RootScreen::identityFailure;
  if (state.role == AppRole::controller) return RootScreen::controller;
  return RootScreen::host;
}

TolvaneDesign::TolvaneDynamicColor ScreenChoice::background(const RootState &state) {
  return state.showsRemoteScreen ? TolvaneDesign::TolvaneColor::stage : TolvaneDesign::TolvaneColor::canvas;
}

bool ScreenChoice::showsRoleSwitch(const RootState &state) {
  // Negates the first three tests of screen(), so a new full-window state must be added in both
  // places.
  return !state.showsRemoteScreen && !state.identityOpening && !state.identityError;
}

}  // namespace farhand
