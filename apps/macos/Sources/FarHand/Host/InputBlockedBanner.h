// The critical banner of the host screen while a session is open and the display discards every
// event Tamberlowen posts (no XTest extension). There is no setting to open on this platform, so
// the banner has no button.
//
// Main thread; HostView decides when it is present.
#pragma once

#include <QWidget>

namespace farhand {

class InputBlockedBanner : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char *title = "Remote input is being ignored";
  static constexpr const char *message =
      "The other computer can see this screen but cannot click or type on it: this display has no XTest "
      "extension, so every event Tamberlowen posts is discarded.";

  explicit InputBlockedBanner(QWidget *parent = nullptr);
};

}  // namespace farhand
