/*
 * Makes a new screen on each call, owned through the Qt parent it is given; hostSlots_ is passed
 * without a move, so a later hostScreen() call still has it.
 */
#include "FarHand/Root/AppModelScreens.h"

#include "FarHand/Controller/ControllerScreen.h"
#include "FarHand/Session/RemoteSessionScreen.h"

namespace farhand {

QWidget *AppModelScreens::hostScreen(QWidget *parent) {
  return new HostView(model_, hostSlots_, HostViewOptions(), parent);
}

QWidget *AppModelScreens::controllerScreen(QWidget *parent) { return new FarHand::ControllerScreen(model_, parent); }

QWidget *AppModelScreens::remoteSessionScreen(QWidget *parent) {
  return new FarHand::RemoteSessionScreen(model_, parent);
}

}  // namespace farhand
