// The segmented control in the window's toolbar that moves this computer between the two roles:
// "Share this computer" (host), then "Connect to a computer" (controller), 340 wide, in the design
// kit's segmented look (the chosen role an accent capsule on the muted track).
//
// Shows the role it is given; choosing a segment reports the new role through `choose` and changes
// nothing itself (the settings hold the role; the root view follows them). Main thread.
#pragma once

#include <QWidget>
#include <functional>

#include "FarHandCore/Settings/AppRole.h"

class QAbstractButton;

namespace TolvaneDesign {
class TolvaneSegmentedControl;
}

namespace farhand {

class RoleSwitch : public QWidget {
  Q_OBJECT

 public:
  static constexpr int fixedWidth = 340;

  RoleSwitch(AppRole role, std::function<void(AppRole)> choose, QWidget *parent = nullptr);

  void setRole(AppRole role);
  AppRole role() const { return role_; }
  QAbstractButton *segment(AppRole role) const;

  static QString title(AppRole role);

 private:
  AppRole role_;
  std::function<void(AppRole)> choose_;
  TolvaneDesign::TolvaneSegmentedControl *segments_;
};

}  // namespace farhand
