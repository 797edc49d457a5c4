// The role screens built from the application's state: the host screen over AppModel; the
// controller screen and the remote-session view come from `fallback` until they are given here.
//
// Main thread. The model outlives every screen it builds.
#pragma once

#include <memory>

#include "FarHand/Host/HostView.h"
#include "FarHand/Root/ScreenFactory.h"

namespace farhand {

class AppModel;

class ModelScreens : public ScreenFactory {
 public:
  ModelScreens(AppModel &model, std::unique_ptr<ScreenFactory> fallback, HostViewSlots hostSlots = HostViewSlots());

  QWidget *hostScreen(QWidget *parent) override;
  QWidget *controllerScreen(QWidget *parent) override;
  QWidget *remoteSessionScreen(QWidget *parent) override;

 private:
  AppModel &model_;
  std::unique_ptr<ScreenFactory> fallback_;
  HostViewSlots hostSlots_;
};

}  // namespace farhand
