// The panel the tray item opens: "Open Tamberlowen" (Ctrl+O), the items others add (addItem) and
// "Quit Tamberlowen" (Ctrl+Q).
//
// A plain widget, so it can be shown and tested where no tray exists; the tray shows it as a popup
// next to the pointer. Each command hides the panel and runs its action. Main thread.
#pragma once

#include <functional>

#include "TolvaneDesign/Components/TolvaneMenuPanel.h"

namespace TolvaneDesign {
class TolvaneMenuAction;
}

namespace farhand {

class MenuBarPanel : public TolvaneDesign::TolvaneMenuPanel {
  Q_OBJECT

 public:
  MenuBarPanel(std::function<void()> open, std::function<void()> quit, QWidget *parent = nullptr);

  // Shows the panel as a popup at `position` (global), kept on its screen.
  void popUp(const QPoint &position) { popUp(*this, position); }
  // The same for any panel (the tray's full panel included).
  static void popUp(QWidget &panel, const QPoint &position);

  TolvaneDesign::TolvaneMenuAction *openAction() const { return open_; }
  TolvaneDesign::TolvaneMenuAction *quitAction() const { return quit_; }
  // Places an item (the update entry, the account rows) above "Quit Tamberlowen"; the panel owns it.
  void addItem(QWidget *item);

 private:
  TolvaneDesign::TolvaneMenuAction *open_;
  TolvaneDesign::TolvaneMenuAction *quit_;
};

}  // namespace farhand
