/*
 * Fills a toggle row with the preference's value and passes each flip on to the caller's function,
 * keeping no copy of the preference itself.
 */
#include "FarHand/Update/AutomaticUpdatesRow.h"

#include "FarHandCore/Update/UpdateAvailability.h"
#include "TolvaneDesign/Components/TolvaneSwitch.h"

namespace farhand {

// detail() is static, so it can be called before the base class is built.
AutomaticUpdatesRow::AutomaticUpdatesRow(bool updatesEnabled, bool on, std::function<void(bool)> set, QWidget *parent)
    : TolvaneToggleRow(QString::fromUtf8(title), detail(updatesEnabled), on, parent) {
  setObjectName("automaticUpdatesRow");
  toggle()->setObjectName("automaticUpdatesSwitch");
  setEnabled(updatesEnabled);
  QObject::connect(this, &TolvaneToggleRow::toggled, this, [set = std::move(set)](bool value) {
    if (set) set(value);
  });
}

QString AutomaticUpdatesRow::detail(bool updatesEnabled) {
  return QString::fromUtf8(updatesEnabled ? enabledDetail : UpdateAvailability::disabledSentence);
}

}  // namespace farhand
