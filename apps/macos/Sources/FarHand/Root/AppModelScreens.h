// The screens the root view shows, built from the application state: the host screen, the
// controller screen and the remote session stage, each bound to AppModel. Main thread; the model
// outlives the factory and every screen it makes.
#pragma once

#include "FarHand/Host/HostView.h"

#include "FarHand/Root/ScreenFactory.h"

namespace farhand {

class AppModel;

class AppModelScreens : public ScreenFactory {
 public:
  // `hostSlots` places the parts of other areas (the account card, the update banner) on the host
  // screen.
  explicit AppModelScreens(AppModel &model, HostViewSlots hostSlots = HostViewSlots())
      : model_(model), hostSlots_(std::move(hostSlots)) {}
  QWidget *hostScreen(QWidget *parent) override;
  QWidget *controllerScreen(QWidget *parent) override;
  QWidget *remoteSessionScreen(QWidget *parent) override;

 private:
  AppModel &model_;
  HostViewSlots hostSlots_;
};

}  // namespace farhand
