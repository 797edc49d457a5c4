// The screens the root view shows, built from the application state: the controller screen and
// the remote session stage bound to AppModel; the host screen stays the placeholder until it is
// built. Main thread; the model outlives the factory and every screen it makes.
#pragma once

#include "FarHand/Root/ScreenFactory.h"

namespace farhand {

class AppModel;

class AppModelScreens : public ScreenFactory {
 public:
  explicit AppModelScreens(AppModel &model) : model_(model) {}
  QWidget *hostScreen(QWidget *parent) override;
  QWidget *controllerScreen(QWidget *parent) override;
  QWidget *remoteSessionScreen(QWidget *parent) override;

 private:
  AppModel &model_;
  PlaceholderScreens placeholders_;
};

}  // namespace farhand
