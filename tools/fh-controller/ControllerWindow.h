// The controller's window over one session coordinator: the connect screen while no session shows,
// the remote session stage while one is active or reconnecting, keyboard capture for the stage, and
// a line-oriented progress report on standard output.
//
// Main thread. The coordinator and the keyboard tap are owned by the caller and outlive the window.
// Access codes never reach the report.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "FarHand/Controller/ControllerScreenState.h"
#include "FarHand/Session/SessionClock.h"
#include "FarHand/Session/SessionStageState.h"
#include "FarHandCore/Threading/LifetimeGuard.h"

class QStackedLayout;

namespace farhand {
class CoordinatorRemoteScreenSession;
class KeyboardCaptureTap;
class SessionCoordinator;
}  // namespace farhand

namespace FarHand {

class ControllerView;
class RemoteSessionView;

class ControllerWindow : public QWidget {
  Q_OBJECT

 public:
  ControllerWindow(farhand::SessionCoordinator &coordinator, std::function<void(const std::string &)> report,
                   QWidget *parent = nullptr);
  ~ControllerWindow() override;

  // Builds the keyboard tap for this window (needs its native window, so after show()).
  void attachKeyboardTap(farhand::KeyboardCaptureTap &tap);

  ControllerView *controllerView() const { return controllerView_; }
  RemoteSessionView *sessionView() const { return sessionView_; }

  // One line per visible widget with an object name: "widget NAME CLASS X Y W H ENABLED TEXT", in
  // screen pixels (the secure access-code entry never shows its text).
  QStringList dump() const;

 private:
  void update();
  void applyKeyboardCapture();
  void connectTo(const QString &deviceID, const QString &accessCode);
  ControllerScreenState screenState() const;
  SessionStageState stageState() const;
  bool showsRemoteScreen() const;

  farhand::SessionCoordinator &coordinator_;
  std::function<void(const std::string &)> report_;
  farhand::KeyboardCaptureTap *tap_ = nullptr;
  QtSessionClock clock_;
  QStackedLayout *stack_;
  ControllerView *controllerView_;
  RemoteSessionView *sessionView_ = nullptr;
  farhand::CoordinatorRemoteScreenSession *remoteSession_ = nullptr;
  bool isConnecting_ = false;
  std::optional<QString> connectError_;
  bool captureKeyboard_ = false;
  bool keyboardCaptureActive_ = false;
  std::optional<QString> keyboardCaptureProblem_;
  bool toolbarHidden_ = false;
  farhand::QualityMode qualityMode_ = farhand::QualityMode::balanced;
  QString otherComputerLabel_;
  QString lastReportedPhase_;
  bool signalingReported_ = false;
  QSizeF lastReportedVideo_;
  LifetimeGuard alive_;
};

}  // namespace FarHand
