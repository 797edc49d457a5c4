/*
 * Copies values one way, from the model to the shell: once at construction, so the shell is right
 * before any change arrives, then again on each changed signal.
 */
#include "FarHand/Entry/ModelBinding.h"

#include "FarHand/Entry/ApplicationShell.h"
#include "FarHand/Model/AppModel.h"

namespace farhand {

ModelBinding::ModelBinding(AppModel &model, ApplicationShell &shell, QObject *parent)
    : QObject(parent), model_(model), shell_(shell) {
  connect(&model_, &AppModel::changed, this, &ModelBinding::update);
  update();
}

RootState ModelBinding::rootState(const AppModel &model) {
  RootState state;
  state.developmentServerBanner = model.developmentServerBanner();
  state.showsRemoteScreen = model.showsRemoteScreen();
  state.identityError = model.identityError();
  state.identityErrorIsResettable = model.identityErrorIsResettable();
  // Null settings give the host role, so a state can be derived without them.
  state.role = model.settings() ? model.settings()->role() : AppRole::host;
  state.identityOpening = model.identityOpening();
  return state;
}

void ModelBinding::update() {
  shell_.show(rootState(model_));
  shell_.showConsent(model_.consentRequest());
  shell_.setSessionActive(model_.sessionState().isActive());
}

}  // namespace farhand
