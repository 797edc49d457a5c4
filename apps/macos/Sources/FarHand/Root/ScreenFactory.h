// Where the role screens plug into the root view: the root view asks the factory for a new screen
// each time the choice changes and owns what it gets.
//
// The host screen, the controller screen and the remote-session view come from their own folders;
// a factory that builds them from the application's state replaces PlaceholderScreens. Main thread.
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

// Each role's screen as an empty page with its title, and the remote session as an empty stage
// (for tests of the root view and the shell).
class PlaceholderScreens : public ScreenFactory {
 public:
  QWidget *hostScreen(QWidget *parent) override;
  QWidget *controllerScreen(QWidget *parent) override;
  QWidget *remoteSessionScreen(QWidget *parent) override;
};

}  // namespace farhand
