/*
 * Connects the session view to the application model in a loop. The view's actions write to the
 * model, its settings or its coordinator; their change signals make stateOf take a fresh snapshot,
 * and setState hands that to the view. No action updates the view directly.
 */
#include "FarHand/Session/RemoteSessionScreen.h"

#include <QVBoxLayout>

#include "FarHand/Model/AppModel.h"
#include "FarHand/Session/RemoteSessionView.h"
#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Input/CoordinatorRemoteScreenSession.h"
#include "FarHandCore/Settings/AppSettings.h"
#include "FarHandCore/Signaling/SessionCoordinator.h"

namespace FarHand {

// Builds the whole state anew on each call. Without a coordinator, reconnecting is false and
// remoteDisplay keeps its default.
SessionStageState RemoteSessionScreen::stateOf(const farhand::AppModel &model) {
  SessionStageState state;
  farhand::SessionCoordinator *coordinator = model.coordinator();
  state.hasCoordinator = coordinator != nullptr;
  state.reconnecting = coordinator && coordinator->phase().kind() == TolvaneCore::SessionPhase::Kind::Reconnecting;
  state.peerAway = model.peerAwayWhileReconnecting();
  state.keyboardCaptureActive = model.keyboardCaptureActive();
  state.keyboardCaptureProblem = model.keyboardCaptureProblem();
  state.toolbarHidden = model.settings()->sessionToolbarHidden();
  state.diagnostics = FHLog::enabled();
  if (coordinator) state.remoteDisplay = coordinator->remoteDisplay();
  state.otherComputerLabel = model.otherComputerLabel();
  state.lastRoundTripMs = model.lastRoundTripMs();
  state.qualityMode = model.settings()->qualityMode();
  return state;
}

RemoteSessionScreen::RemoteSessionScreen(farhand::AppModel &model, QWidget *parent) : QWidget(parent), model_(&model) {
  setObjectName("remoteSessionScreen");
  // Decided once, here: without a coordinator session_ stays null, and the view is built without a
  // remote screen.
  if (model.coordinator()) session_ = new farhand::CoordinatorRemoteScreenSession(model.coordinator(), this);
  SessionStageActions actions;
  // The actions test model_ first, since the QPointer becomes null when the model is destroyed;
  // they then do nothing.
  actions.setToolbarHidden = [this](bool hidden) { if (model_) model_->settings()->setSessionToolbarHidden(hidden); };
  actions.toggleKeyboardCapture = [this] {
    // Every assignment applies capture at once.
    if (model_) model_->setCaptureKeyboard(!model_->captureKeyboard());
  };
  actions.endSession = [this] { if (model_) model_->endSession(); };
  actions.setQualityMode = [this](farhand::QualityMode mode) { if (model_) model_->settings()->setQualityMode(mode); };
  actions.sendGesture = [this](farhand::GestureName gesture) {
    // The coordinator is asked for at each call instead of being kept, and a gesture without one
    // is dropped.
    if (model_ && model_->coordinator()) model_->coordinator()->sendGesture(gesture);
  };
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new RemoteSessionView(session_, clock_, actions, this);
  layout->addWidget(view_);
  setMinimumSize(view_->minimumSize());
  connect(&model, &farhand::AppModel::changed, this, [this] { if (model_) view_->setState(stateOf(*model_)); });
  // The two settings that stateOf reads have their own signals, so each is connected besides the
  // model's.
  connect(model.settings(), &farhand::AppSettings::sessionToolbarHiddenChanged, this,
          [this] { if (model_) view_->setState(stateOf(*model_)); });
  connect(model.settings(), &farhand::AppSettings::qualityModeChanged, this,
          [this] { if (model_) view_->setState(stateOf(*model_)); });
  // No signal has come yet, so the first state is pushed by hand.
  view_->setState(stateOf(model));
}

RemoteSessionScreen::~RemoteSessionScreen() = default;

}  // namespace FarHand
