// The main window's content: the development-server banner (only while there is one) directly above
// the one screen that ScreenChoice picks, on that screen's background colour; and the role switch,
// which it places in the window's toolbar item while the choice offers it.
//
// show() is called with the state after every change; a screen is rebuilt only when the choice
// changes (the screens follow the state themselves). The role switch reports a chosen role through
// `chooseRole`; the identity screen's confirmed reset through `resetIdentity`. Main thread.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "FarHand/Root/RoleSwitch.h"
#include "FarHand/Root/RootState.h"
#include "FarHand/Root/ScreenChoice.h"

class QVBoxLayout;

namespace farhand {

class DevelopmentServerBanner;
class ScreenFactory;

class RootView : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void(AppRole)> chooseRole;
    std::function<void()> resetIdentity;
  };

  // `toolbarItem` is the (empty) widget of the window's toolbar that holds the role switch.
  RootView(std::unique_ptr<ScreenFactory> screens, Actions actions, QWidget *toolbarItem, QWidget *parent = nullptr);
  ~RootView() override;

  void show(const RootState &state);

  const std::optional<RootState> &state() const { return state_; }
  std::optional<RootScreen> currentChoice() const { return choice_; }
  QWidget *currentScreen() const { return screen_; }
  // Absent without banner text.
  DevelopmentServerBanner *banner() const { return banner_; }
  // Absent when the choice offers no role switch.
  RoleSwitch *roleSwitch() const { return roleSwitch_; }
  QColor backgroundColour() const;

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QWidget *makeScreen(RootScreen choice, const RootState &state);

  std::unique_ptr<ScreenFactory> screens_;
  Actions actions_;
  QPointer<QWidget> toolbarItem_;
  QVBoxLayout *stack_;
  std::optional<RootState> state_;
  std::optional<RootScreen> choice_;
  std::optional<QString> identityShown_;
  DevelopmentServerBanner *banner_ = nullptr;
  QWidget *screen_ = nullptr;
  QPointer<RoleSwitch> roleSwitch_;
};

}  // namespace farhand
