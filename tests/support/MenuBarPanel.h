// A bare tray panel for tests of the application shell and of items placed in a panel: "Open
// Tamberlowen" (Ctrl+O), the items others add (addItem) and "Quit Tamberlowen" (Ctrl+Q). The
// application's own panel is MenuBarContent.
//
// Each command hides the panel when it is a window and runs its action. Main thread.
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

  TolvaneDesign::TolvaneMenuAction *openAction() const { return open_; }
  TolvaneDesign::TolvaneMenuAction *quitAction() const { return quit_; }
  // Places an item (the update entry, the account rows) above "Quit Tamberlowen"; the panel owns it.
  void addItem(QWidget *item);

 private:
  TolvaneDesign::TolvaneMenuAction *open_;
  TolvaneDesign::TolvaneMenuAction *quit_;
};

}  // namespace farhand
