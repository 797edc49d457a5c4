// Each role's screen as an empty page with its title, and the remote session as an empty stage, for
// tests of the root view and the application shell. Main thread.
#pragma once

#include "FarHand/Root/ScreenFactory.h"

namespace farhand {

class PlaceholderScreens : public ScreenFactory {
 public:
  QWidget *hostScreen(QWidget *parent) override;
  QWidget *controllerScreen(QWidget *parent) override;
  QWidget *remoteSessionScreen(QWidget *parent) override;
};

}  // namespace farhand
