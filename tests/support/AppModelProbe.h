// Sets AppModel's published fields directly, for tests of screens built from a chosen state.
//
//   farhand::testing::AppModelTestRig rig;          // a model over fakes (AppModelTestRig.h)
//   auto model = rig.makeModel();
//   farhand::AppModelProbe probe(*model);
//   probe.setConnectError(QStringLiteral("The access code was not accepted."));
//   probe.setSessionState(farhand::SessionState::connected("s1"));   // showsRemoteScreen for a controller
//
// Each setter works as the model's own: an equal value changes nothing; otherwise it assigns the
// field, emits its change signal and asks for changed() from the event loop (spin the loop once).
// The coordinator's own published state (phase, consent prompt, capture state, ...) is set through
// SessionCoordinatorProbe (CoordinatorTestRig.h) on model->coordinator(); AppModel forwards those
// changes to changed() by itself. Main thread only; header-only.
#pragma once

#include "FarHand/Model/AppModel.h"

namespace farhand {

class AppModelProbe {
 public:
  explicit AppModelProbe(AppModel &model) : m(model) {}
  AppModel &m;

  void setIdentityError(std::optional<QString> value) { m.setIdentityError(std::move(value)); }
  void setIdentityErrorIsResettable(bool value) { m.setIdentityErrorIsResettable(value); }
  void setSessionState(SessionState value) { m.setSessionState(std::move(value)); }
  void setConnectError(std::optional<QString> value) { m.setConnectError(std::move(value)); }
  void setAccessCodeRefreshError(std::optional<QString> value) { m.setAccessCodeRefreshError(std::move(value)); }
  void setIsConnecting(bool value) { m.setIsConnecting(value); }
  void setSignalingReady(bool value) { m.setSignalingReady(value); }
  void setLastRoundTripMs(std::optional<qint64> value) { m.setLastRoundTripMs(value); }
  void setTrustedControllers(std::vector<TrustedControllerEntry> value) { m.setTrustedControllers(std::move(value)); }
  void setKeyboardCaptureProblem(std::optional<QString> value) { m.setKeyboardCaptureProblem(std::move(value)); }
  void setKeyboardCaptureActive(bool value) { m.setKeyboardCaptureActive(value); }
  // Without applying keyboard capture (setCaptureKeyboard on the model applies it).
  void setCaptureKeyboardOnly(bool value) {
    m.captureKeyboard_ = value;
    emit m.captureKeyboardChanged();
    m.scheduleChanged();
  }
  void setDevelopmentServerBanner(std::optional<QString> value) {
    m.developmentServerBanner_ = std::move(value);
    m.scheduleChanged();
  }
  // Drops the coordinator and the account (as when the identity could not be opened), keeping the
  // identity; identityChanged is not emitted.
  void dropSessionSide() { m.dropSessionSide(); }
  // Lets go of the identity as a failed open does, with that sentence.
  void failIdentity(const QString &sentence, bool resettable) {
    m.dropSessionSide();
    m.identity_.reset();
    emit m.identityChanged();
    m.setIdentityError(sentence);
    m.setIdentityErrorIsResettable(resettable);
    m.rewireObservation();
  }
  void emitChanged() { emit m.changed(); }
};

}  // namespace farhand
