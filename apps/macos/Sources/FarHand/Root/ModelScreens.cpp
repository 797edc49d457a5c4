/*
 * Builds the host screen itself and forwards the other two requests to the factory it owns.
 */
#include "FarHand/Root/ModelScreens.h"

namespace farhand {

// fallback must not be null: controllerScreen() and remoteSessionScreen() call through it without
// a check.
ModelScreens::ModelScreens(AppModel &model, std::unique_ptr<ScreenFactory> fallback, HostViewSlots hostSlots)
    : model_(model), fallback_(std::move(fallback)), hostSlots_(std::move(hostSlots)) {}

QWidget *ModelScreens::hostScreen(QWidget *parent) {
  return new HostView(model_, hostSlots_, HostViewOptions(), parent);
}

QWidget *ModelScreens::controllerScreen(QWidget *parent) { return fallback_->controllerScreen(parent); }

QWidget *ModelScreens::remoteSessionScreen(QWidget *parent) { return fallback_->remoteSessionScreen(parent); }

}  // namespace farhand
