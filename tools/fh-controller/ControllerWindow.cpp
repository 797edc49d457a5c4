/*
 * Turns the state of one session coordinator into what the user sees and what the progress report
 * says. Connected coordinator signals and finished connect attempts lead to update(), which
 * rereads the coordinator instead of trusting the signal, reports what changed, pushes fresh state
 * into the views and builds or tears down the remote stage. Keyboard capture is settled last,
 * because it depends on the phase, the user's toggle and whether the application is active. User
 * actions travel the other way, through the callbacks handed to the views and the tap. Until a tap
 * is attached, the capture step does nothing.
 */
#include "ControllerWindow.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QStackedLayout>
#include <QCoro/QCoroTask>

#include "FarHand/Controller/ControllerView.h"
#include "FarHand/Session/RemoteSessionView.h"
#include "FarHandCore/Identity/DeviceID.h"
#include "FarHandCore/Input/CoordinatorRemoteScreenSession.h"
#include "FarHandCore/Input/KeyboardCaptureTap.h"
#include "FarHandCore/Signaling/SessionCoordinator.h"
#include "FarHandCore/Signaling/SessionState.h"
#include "FarHandCore/Signaling/SessionTransport.h"
#include "FarHandCore/Config/FHLog.h"
#include "TolvaneCore/AccessCode.h"

namespace FarHand {

namespace {

// The strings are taken by value because the coroutine may suspend and outlive the caller's
// arguments. The token is tested after the wait, since done captures the window and must not run
// once the window is gone. An empty optional passed to done means the attempt was not refused.
QCoro::Task<> runConnect(LifetimeGuard::Token window, farhand::SessionCoordinator *coordinator,
                         std::string deviceID, std::string code, std::function<void(std::optional<QString>)> done) {
  const auto refusal = co_await coordinator->connect(std::move(deviceID), std::move(code), false);
  if (!window) co_return;
  done(refusal ? std::optional<QString>(QString::fromStdString(farhand::errorDescription(*refusal))) : std::nullopt);
}

}  // namespace

ControllerWindow::ControllerWindow(farhand::SessionCoordinator &coordinator,
                                   std::function<void(const std::string &)> report, QWidget *parent)
    : QWidget(parent), coordinator_(coordinator), report_(std::move(report)) {
  setObjectName("mainWindow");
  setWindowTitle("Tamberlowen");
  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);

  ControllerActions actions;
  actions.connect = [this](const QString &deviceID, const QString &accessCode, bool, const QString &label) {
    otherComputerLabel_ = label.isEmpty() ? ::DeviceID::formatted(deviceID) : label;
    connectTo(deviceID, accessCode);
  };
  actions.endSession = [this] { coordinator_.disconnect("user_ended"); };
  actions.rememberedPeerCode = [](const QString &) { return QString(); };
  controllerView_ = new ControllerView(actions, this);
  stack_->addWidget(controllerView_);

  // One handler suits all of these signals because update() can be repeated: it compares with the
  // last reported values and builds the stage only when there is none.
  for (auto signal : {&farhand::SessionCoordinator::phaseChanged, &farhand::SessionCoordinator::signalingStateChanged,
                      &farhand::SessionCoordinator::lastRoundTripChanged,
                      &farhand::SessionCoordinator::remoteDisplayChanged,
                      &farhand::SessionCoordinator::awaitingPeerAcceptanceChanged,
                      &farhand::SessionCoordinator::lastErrorChanged})
    connect(&coordinator_, signal, this, [this] { update(); });
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    report_(state == Qt::ApplicationActive ? "application active" : "application inactive");
    applyKeyboardCapture();
  });
  update();
}

ControllerWindow::~ControllerWindow() {
  // Ending the guard comes first, so a connect attempt still waiting finds its token dead and
  // skips its callback. The tap belongs to the caller and outlives the window, so it is
  // uninstalled here explicitly.
  alive_.end();
  if (tap_) tap_->uninstall();
}

void ControllerWindow::attachKeyboardTap(farhand::KeyboardCaptureTap &tap) {
  tap_ = &tap;
  tap.onKey = [this](bool down, std::uint16_t keycode, farhand::KeyModifiers modifiers) {
    coordinator_.sendKey(down, keycode, modifiers);
  };
  // Clears the user's toggle, not just the current capture; otherwise the next update() would find
  // capture still wanted and switch it on again.
  tap.onEscapeHatch = [this] {
    captureKeyboard_ = false;
    applyKeyboardCapture();
  };
  tap.onProblem = [this](const std::string &problem) {
    keyboardCaptureProblem_ = QString::fromStdString(problem);
    update();
  };
}

// Reconnecting is tested separately so that a dropped link keeps the stage on screen, whether or
// not the session state counts that phase as active.
bool ControllerWindow::showsRemoteScreen() const {
  return farhand::SessionState::from(coordinator_.phase(), coordinator_.sessionID()).isActive() ||
         coordinator_.phase().kind() == TolvaneCore::SessionPhase::Kind::Reconnecting;
}

ControllerScreenState ControllerWindow::screenState() const {
  ControllerScreenState state;
  const auto session = farhand::SessionState::from(coordinator_.phase(), coordinator_.sessionID());
  state.reconnecting = coordinator_.phase().kind() == TolvaneCore::SessionPhase::Kind::Reconnecting;
  state.isConnecting = isConnecting_;
  state.sessionActive = session.isActive();
  state.sessionSummary = QString::fromStdString(session.summary());
  state.awaitingPeerAcceptance = coordinator_.awaitingPeerAcceptance();
  state.signalingReady = coordinator_.signalingState().isAuthenticated();
  state.connectError = connectError_;
  // Seconds become whole milliseconds, with the fraction cut off: 0.0425 gives 42. With no
  // measurement yet, the field keeps its default.
  if (coordinator_.lastRoundTrip()) state.lastRoundTripMs = static_cast<std::int64_t>(*coordinator_.lastRoundTrip() * 1000);
  state.diagnostics = FHLog::enabled();
  return state;
}

SessionStageState ControllerWindow::stageState() const {
  SessionStageState state;
  state.reconnecting = coordinator_.phase().kind() == TolvaneCore::SessionPhase::Kind::Reconnecting;
  state.keyboardCaptureActive = keyboardCaptureActive_;
  state.keyboardCaptureProblem = keyboardCaptureProblem_;
  state.toolbarHidden = toolbarHidden_;
  state.diagnostics = FHLog::enabled();
  state.remoteDisplay = coordinator_.remoteDisplay();
  state.otherComputerLabel = otherComputerLabel_;
  if (coordinator_.lastRoundTrip()) state.lastRoundTripMs = static_cast<std::int64_t>(*coordinator_.lastRoundTrip() * 1000);
  state.qualityMode = qualityMode_;
  return state;
}

void ControllerWindow::connectTo(const QString &deviceID, const QString &accessCode) {
  const auto id = ::DeviceID::canonicalize(deviceID);
  const auto code = TolvaneCore::AccessCode::canonicalize(accessCode.toStdString());
  // Both values must canonicalize before any connection state changes; if either fails, no attempt
  // starts and an earlier error stays in place.
  if (!id || !code) return;
  // Set before the coroutine starts: it runs at once up to its first suspension, so its callback
  // could already clear this flag before runConnect returns.
  isConnecting_ = true;
  connectError_.reset();
  report_("connecting " + id->toStdString());
  update();
  runConnect(alive_.token(), &coordinator_, id->toStdString(), *code, [this](std::optional<QString> error) {
    isConnecting_ = false;
    connectError_ = error;
    if (error) report_("refused " + error->toStdString());
    update();
  });
}

// Reports come first, then the connect screen, then the stage is created or removed, and only then
// does the stage receive state, so a newly built view is filled in the same pass.
void ControllerWindow::update() {
  const QString phase = QString::fromStdString(coordinator_.phase().summary());
  if (phase != lastReportedPhase_) {
    lastReportedPhase_ = phase;
    report_("phase " + phase.toStdString());
  }
  if (coordinator_.signalingState().isAuthenticated() != signalingReported_) {
    // The branch is entered only when the two values differ, so flipping the flag makes it equal
    // to the current state.
    signalingReported_ = !signalingReported_;
    report_(signalingReported_ ? "signaling ready" : "signaling down");
  }
  controllerView_->setState(screenState());

  // A null sessionView_ marks that no stage exists, which keeps repeated updates during one
  // session from building a second.
  if (showsRemoteScreen() && !sessionView_) {
    remoteSession_ = new farhand::CoordinatorRemoteScreenSession(&coordinator_, this);
    SessionStageActions actions;
    actions.setToolbarHidden = [this](bool hidden) {
      toolbarHidden_ = hidden;
      update();
    };
    actions.toggleKeyboardCapture = [this] {
      captureKeyboard_ = !captureKeyboard_;
      applyKeyboardCapture();
    };
    actions.endSession = [this] { coordinator_.disconnect("user_ended"); };
    actions.setQualityMode = [this](farhand::QualityMode mode) {
      qualityMode_ = mode;
      coordinator_.setQuality(farhand::wireMode(mode));
      update();
    };
    actions.sendGesture = [this](farhand::GestureName gesture) { coordinator_.sendGesture(gesture); };
    sessionView_ = new RemoteSessionView(remoteSession_, clock_, actions, this);
    connect(sessionView_, &RemoteSessionView::videoSizeReported, this, [this](QSizeF size) {
      if (size != lastReportedVideo_) {
        lastReportedVideo_ = size;
        report_("video " + std::to_string(int(size.width())) + "x" + std::to_string(int(size.height())));
      }
    });
    stack_->addWidget(sessionView_);
    stack_->setCurrentWidget(sessionView_);
    report_("session view shown");
  } else if (!showsRemoteScreen() && sessionView_) {
    stack_->setCurrentWidget(controllerView_);
    // Deletion is deferred because this may run inside a callback from the very view being closed,
    // as when its end-session action changes the phase. The pointers are cleared at once so later
    // updates treat the stage as gone.
    sessionView_->deleteLater();
    sessionView_ = nullptr;
    remoteSession_->deleteLater();
    remoteSession_ = nullptr;
    // Forgetting the size lets the next session report its video even if it matches: 1920x1080 in
    // two sessions in a row gives two lines.
    lastReportedVideo_ = {};
    report_("session view closed");
  }
  if (sessionView_) sessionView_->setState(stageState());
  applyKeyboardCapture();
}

// Keeps two conditions apart: wanted decides whether the tap is installed, active whether it
// captures. If the user switches to another application during a live session, wanted stays true
// and active turns false, so the tap remains installed but stops capturing, and resumes when the
// application is active again.
void ControllerWindow::applyKeyboardCapture() {
  if (!tap_) return;
  // Leaving the session ends capture.
  if (!showsRemoteScreen()) captureKeyboard_ = false;
  const bool wanted = captureKeyboard_ && showsRemoteScreen() &&
                      coordinator_.phase().kind() == TolvaneCore::SessionPhase::Kind::Live;
  if (wanted && !tap_->isInstalled()) {
    if (!tap_->install()) {
      // Dropping the request stops each later update() from retrying the installation. The problem
      // text is left alone here and cleared only after a successful install, so the stage can show
      // it.
      captureKeyboard_ = false;
      keyboardCaptureActive_ = false;
      if (sessionView_) sessionView_->setState(stageState());
      return;
    }
    keyboardCaptureProblem_.reset();
  }
  const bool wasActive = keyboardCaptureActive_;
  const bool active = wanted && QGuiApplication::applicationState() == Qt::ApplicationActive;
  tap_->setCapturing(active);
  keyboardCaptureActive_ = active;
  // Runs only on the change from on to off. From then on key releases may no longer arrive through
  // the tap, so the coordinator is told to let go of the remote input.
  if (wasActive && !active) coordinator_.releaseRemoteInput();
  if (!wanted && tap_->isInstalled()) tap_->uninstall();
  if (wasActive != active) {
    report_(active ? "keyboard capture on" : "keyboard capture off");
    if (sessionView_) sessionView_->setState(stageState());
  }
}

QStringList ControllerWindow::dump() const {
  QStringList lines;
  QList<QWidget *> widgets = findChildren<QWidget *>();
  // findChildren returns descendants only, so the window adds itself; the cast is needed because
  // the list holds non-const pointers, and nothing is modified through it.
  widgets.prepend(const_cast<ControllerWindow *>(this));
  for (QWidget *widget : widgets) {
    if (widget->objectName().isEmpty() || !widget->isVisible()) continue;
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    QString text;
    // Text is taken only from fields that display it plainly; a field with password echo yields an
    // empty last column.
    if (auto *edit = qobject_cast<QLineEdit *>(widget); edit && edit->echoMode() == QLineEdit::Normal) text = edit->text();
    // The field text is substituted last, so a typed "%3" stays as it is instead of being replaced
    // by a coordinate.
    lines << QString("widget %1 %2 %3 %4 %5 %6 %7 %8")
                 .arg(widget->objectName(), QString::fromUtf8(widget->metaObject()->className()))
                 .arg(origin.x())
                 .arg(origin.y())
                 .arg(widget->width())
                 .arg(widget->height())
                 .arg(widget->isEnabled() ? 1 : 0)
                 .arg(text);
  }
  return lines;
}

}  // namespace FarHand
