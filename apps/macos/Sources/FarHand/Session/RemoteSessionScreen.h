// The remote session stage bound to the application state: a RemoteSessionView over the model's
// coordinator, its values read from AppModel after every change the model announces, its actions
// the model's operations and settings (hidden toolbar, quality, keyboard capture, gestures,
// ending the session). Main thread; built by the root view while the model shows the remote
// screen, so the coordinator exists for its whole life.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

#include "FarHand/Session/SessionClock.h"
#include "FarHand/Session/SessionStageState.h"

namespace farhand {
class AppModel;
class CoordinatorRemoteScreenSession;
}  // namespace farhand

namespace FarHand {

class RemoteSessionView;

class RemoteSessionScreen : public QWidget {
  Q_OBJECT

 public:
  RemoteSessionScreen(farhand::AppModel &model, QWidget *parent = nullptr);
  ~RemoteSessionScreen() override;

  static SessionStageState stateOf(const farhand::AppModel &model);

  RemoteSessionView *view() const { return view_; }

 private:
  QPointer<farhand::AppModel> model_;
  QtSessionClock clock_;
  farhand::CoordinatorRemoteScreenSession *session_ = nullptr;
  RemoteSessionView *view_;
};

}  // namespace FarHand
