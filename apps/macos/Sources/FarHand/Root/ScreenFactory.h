// Where the role screens plug into the root view: the root view asks the factory for a new screen
// each time the choice changes and owns what it gets.
//
// The host screen, the controller screen and the remote-session view come from their own folders;
// a factory that builds them from the application's state replaces PlaceholderScreens. Main thread.
#pragma once

#include <functional>

class QWidget;

namespace farhand {

class ScreenFactory {
 public:
  virtual ~ScreenFactory() = default;
  virtual QWidget *hostScreen(QWidget *parent) = 0;
  virtual QWidget *controllerScreen(QWidget *parent) = 0;
  virtual QWidget *remoteSessionScreen(QWidget *parent) = 0;
};

// Each role's screen as an empty page with its title, and the remote session as an empty stage.
// The host page carries the account card when one is given (the account slot of the host screen).
class PlaceholderScreens : public ScreenFactory {
 public:
  using CardFactory = std::function<QWidget *(QWidget *parent)>;
  explicit PlaceholderScreens(CardFactory accountCard = {}) : accountCard_(std::move(accountCard)) {}

  QWidget *hostScreen(QWidget *parent) override;
  QWidget *controllerScreen(QWidget *parent) override;
  QWidget *remoteSessionScreen(QWidget *parent) override;

 private:
  CardFactory accountCard_;
};

}  // namespace farhand
