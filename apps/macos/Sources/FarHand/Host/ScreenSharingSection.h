// The host screen's "Screen sharing" card, following the current session's capture: idle, starting,
// running (with the frame size and rate when diagnostics are on) or failed with its reason.
//
// Main thread; HostView calls refresh() after every model change.
#pragma once

#include <QString>
#include <optional>

#include "FarHand/Host/DerivedSection.h"
#include "FarHandCore/Capture/CaptureState.h"

namespace farhand {

class AppModel;

struct ScreenSharingState {
  CaptureState capture = CaptureState::idle();
  // The failure's sentence, read when the state was derived (it depends on diagnostics).
  QString failureSentence;
  bool diagnostics = false;
  friend bool operator==(const ScreenSharingState &, const ScreenSharingState &) = default;
};

class ScreenSharingSection : public DerivedSection<ScreenSharingState> {
 public:
  static constexpr const char *idleText = "Capture starts when a controller connects.";
  static constexpr const char *startingText = "Starting screen capture\u2026";
  static constexpr const char *runningText = "This computer's screen is being shared.";
  static constexpr const char *failedTitle = "Screen sharing stopped";

  explicit ScreenSharingSection(AppModel &model, QWidget *parent = nullptr);

  // Idle without a coordinator.
  static ScreenSharingState stateFor(const AppModel &model);
  // width × height ", up to " fps " fps. The frame rate drops automatically while the screen is still."
  static QString frameNote(int width, int height, int fps);

 protected:
  ScreenSharingState currentState() const override { return stateFor(model_); }
  QWidget *build(const ScreenSharingState &state) override;

 private:
  AppModel &model_;
};

}  // namespace farhand
