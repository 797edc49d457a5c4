// Where the role screens plug into the root view: the root view asks the factory for a new screen
// each time the choice changes and owns what it gets.
//
// The application's factory (AppModelScreens) builds the host screen, the controller screen and the
// remote-session view from the application's state. Main thread.
#pragma once

class QWidget;

namespace farhand {

class ScreenFactory {
 public:
  virtual ~ScreenFactory() = default;
  virtual QWidget *hostScreen(QWidget *parent) = 0;
  virtual QWidget *controllerScreen(QWidget *parent) = 0;
  virtual QWidget *remoteSessionScreen(QWidget *parent) = 0;
};

}  // namespace farhand
