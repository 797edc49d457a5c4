/*
 * Joins the application model to the controller view, which gets plain values and callbacks
 * instead of the model. User actions go from the view through the ControllerActions closures into
 * the model. When the model reports a change, stateOf() takes a complete new snapshot and hands it
 * to the view, so fields are not updated one by one.
 */
#include "FarHand/Controller/ControllerScreen.h"

#include <QVBoxLayout>
#include <QCoro/QCoroTask>

#include "FarHand/Controller/ControllerView.h"
#include "FarHand/Host/QualityPicker.h"
#include "FarHand/Update/UpdateReadyBanner.h"
#include "FarHand/Model/AppModel.h"
#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Identity/HostKeyPins.h"
#include "FarHandCore/Identity/IdentityStore.h"
#include "FarHandCore/Presence/SignalingPresenceSource.h"
#include "FarHandCore/Settings/AppSettings.h"
#include "FarHandCore/Signaling/SessionCoordinator.h"

namespace FarHand {

ControllerScreenState ControllerScreen::stateOf(const farhand::AppModel &model) {
  ControllerScreenState state;
  farhand::SessionCoordinator *coordinator = model.coordinator();
  state.hasCoordinator = coordinator != nullptr;
  // False without a coordinator, as the test stops before phase() is called.
  state.reconnecting = coordinator && coordinator->phase().kind() == TolvaneCore::SessionPhase::Kind::Reconnecting;
  state.peerAway = model.peerAwayWhileReconnecting();
  state.isConnecting = model.isConnecting();
  state.sessionActive = model.sessionState().isActive();
  state.sessionSummary = QString::fromStdString(model.sessionState().summary());
  state.awaitingPeerAcceptance = model.awaitingPeerAcceptance();
  state.signalingReady = model.signalingReady();
  state.connectError = model.connectError();
  state.sessionEndNote = model.sessionEndNote();
  if (model.hostKeyMismatch()) state.hostKeyMismatch = QString::fromUtf8(::HostKeyPins::changedSentence);
  state.lastRoundTripMs = model.lastRoundTripMs();
  state.diagnostics = FHLog::enabled();
  state.ownDetailLines = model.ownDetailLines();
  // settings() is dereferenced directly, so the model must have settings here; the coordinator and
  // the presence source may be null.
  const farhand::AppSettings &settings = *model.settings();
  state.hasSavedPeer = settings.hasSavedPeer();
  state.savedPeerDeviceID = settings.savedPeerDeviceID();
  state.savedPeerLabel = settings.savedPeerLabel();
  state.rememberPeerCode = settings.rememberPeerCode();
  // Without a presence source the two presence fields keep their default values.
  if (farhand::SignalingPresenceSource *presence = model.presenceSource()) {
    state.savedPeerPresence = presence->state();
    state.savedPeerPresenceExplanation = presence->explanation();
  }
  return state;
}

ControllerScreen::ControllerScreen(farhand::AppModel &model, QWidget *parent) : QWidget(parent), model_(&model) {
  setObjectName("controllerScreenBinding");
  // The actions are filled in before the view is constructed with them. Each tests model_ when
  // called; without a model they do nothing, and rememberedPeerCode gives an empty string.
  ControllerActions actions;
  actions.connect = [this](const QString &deviceID, const QString &code, bool remember, const QString &label) {
    if (model_) model_->connect(deviceID, code, remember, label);
  };
  actions.endSession = [this] { if (model_) model_->endSession(); };
  actions.rememberedPeerCode = [this](const QString &deviceID) {
    return model_ ? model_->rememberedPeerCode(deviceID) : QString();
  };
  actions.forgetPeerCode = [this](const QString &deviceID) { if (model_) model_->forgetPeerCode(deviceID); };
  actions.forgetPeer = [this] {
    if (!model_) return;
    // The saved peer is removed first, then the watch on its presence is stopped; without a
    // presence source there is nothing to stop.
    model_->settings()->forgetPeer();
    if (farhand::SignalingPresenceSource *presence = model_->presenceSource()) presence->stopWatching();
  };
  actions.dismissHostKeyMismatch = [this] {
    // identity() can be null as well, and then there are no pins to reach.
    if (model_ && model_->identity()) model_->identity()->hostKeyPins().dismissMismatch();
  };
  actions.trustNewComputer = [this] { if (model_) model_->trustNewMac(); };
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new ControllerView(actions, this);
  // The same quality control as the host screen's, bound to the same stored setting.
  view_->setQualityPicker(new farhand::QualityPicker(*model.settings()));
  view_->setUpdateBanner(farhand::UpdateReadyBanner::forModel(model));
  layout->addWidget(view_);
  connect(&model, &farhand::AppModel::changed, this, [this] { if (model_) view_->setState(stateOf(*model_)); });
  // The signal reports later changes only, so the first state is pushed by hand; otherwise the
  // view would keep its initial content until the model next changed.
  view_->setState(stateOf(model));
}

}  // namespace FarHand
