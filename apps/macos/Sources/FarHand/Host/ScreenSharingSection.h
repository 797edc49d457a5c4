// The host screen's "Screen sharing" card, following the current session's capture: idle, starting,
// running (with the frame size and rate when diagnostics are on) or failed with its reason; then
// which desktop the sharing goes through (X11 or the desktop portal of a Wayland session) and, on
// the portal, that the system asks for permission and what a Wayland session does not allow.
//
// On the portal the system's answer explains a failed capture better than the capture can: while
// its dialog is open the card waits for it, and a refusal, a portal that offers no screen sharing,
// a start that failed, or a sharing session the system ended each have their own words; after a
// refusal "Ask Again" puts the system's dialog up once more (DesktopBackend::askAgain).
//
// Main thread; HostView calls refresh() after every model change.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "FarHand/Host/DerivedSection.h"
#include "FarHandCore/Capture/CaptureState.h"
#include "FarHandCore/Host/DesktopBackend.h"

namespace farhand {

class AppModel;

struct ScreenSharingState {
  CaptureState capture = CaptureState::idle();
  // The failure's sentence, read when the state was derived (it depends on diagnostics).
  QString failureSentence;
  bool diagnostics = false;
  // The desktop the host shares (DesktopBackend's texts) and where the system's session stands.
  bool onPortal = false;
  QString backendName;
  QString permissionNotice;
  QStringList limitations;
  DesktopSharingStatus sharing = DesktopSharingStatus::available;
  friend bool operator==(const ScreenSharingState &, const ScreenSharingState &) = default;
};

class ScreenSharingSection : public DerivedSection<ScreenSharingState> {
 public:
  static constexpr const char *idleText = "Capture starts when a controller connects.";
  static constexpr const char *startingText = "Starting screen capture\u2026";
  static constexpr const char *runningText = "This computer's screen is being shared.";
  static constexpr const char *failedTitle = "Screen sharing stopped";
  // The desktop portal's answers.
  static constexpr const char *askingText = "Waiting for permission in the system's dialog\u2026";
  static constexpr const char *refusedTitle = "Screen sharing was not allowed";
  static constexpr const char *refusedText =
      "Sharing this computer's screen or controlling it was refused in the desktop's dialog, so the controller sees "
      "nothing. Ask Again shows the dialog once more; otherwise it is asked at the next session.";
  static constexpr const char *askAgainTitle = "Ask Again";
  static constexpr const char *stoppedBySystemText =
      "The system stopped sharing this computer's screen, so the controller sees nothing more. The system asks "
      "again at the next session.";
  static constexpr const char *unavailableTitle = "Screen sharing is not available";
  static constexpr const char *unavailableText =
      "This desktop offers no screen sharing through its portal, so the controller sees nothing.";
  static constexpr const char *portalFailedText =
      "The system could not start sharing this computer's screen, so the controller sees nothing. It is tried "
      "again at the next session.";

  explicit ScreenSharingSection(AppModel &model, QWidget *parent = nullptr);

  // Idle without a coordinator.
  static ScreenSharingState stateFor(const AppModel &model);
  // width × height ", up to " fps " fps. The frame rate drops automatically while the screen is still."
  static QString frameNote(int width, int height, int fps);
  // "Sharing uses " name "."
  static QString backendLine(const QString &backendName);

 protected:
  ScreenSharingState currentState() const override { return stateFor(model_); }
  QWidget *build(const ScreenSharingState &state) override;

 private:
  AppModel &model_;
};

}  // namespace farhand
