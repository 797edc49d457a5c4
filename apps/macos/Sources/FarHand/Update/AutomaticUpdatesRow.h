// "Install updates automatically", the last row of the host's Access card: bound to the preference
// the update checker reads when it decides to install. Disabled, and saying why, in a copy of the
// application that cannot update itself.
//
// Main thread. A plain view of the values it is given (the Access card builds it again when they
// change); flipping the switch calls `set`. Object names: automaticUpdatesRow,
// automaticUpdatesSwitch.
#pragma once

#include <functional>

#include "TolvaneDesign/Components/TolvaneToggleRow.h"

namespace farhand {

class AutomaticUpdatesRow : public TolvaneDesign::TolvaneToggleRow {
  Q_OBJECT

 public:
  static constexpr const char *title = "Install updates automatically";
  static constexpr const char *enabledDetail =
      "Installs when Tamberlowen quits, or between 3 and 5 a.m. while no one is connected.";

  AutomaticUpdatesRow(bool updatesEnabled, bool on, std::function<void(bool)> set, QWidget *parent = nullptr);

  // The enabled detail, or the sentence saying why updates are disabled.
  static QString detail(bool updatesEnabled);
};

}  // namespace farhand
