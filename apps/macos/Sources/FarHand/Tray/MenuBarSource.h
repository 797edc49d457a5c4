// Where the tray panel reads its snapshot and what its rows do: the application model and the
// application (MenuBarSource::of in the application), or a test's fake. An empty action does
// nothing. Main thread.
#pragma once

#include <QString>
#include <functional>
#include <string>

class QWidget;

#include "FarHand/Tray/MenuBarSnapshot.h"
#include "TolvaneCore/CoreTime.h"

namespace farhand {

class AppModel;

struct MenuBarSource {
  // The model's state now.
  static MenuBarSnapshot snapshotOf(const AppModel &model);
  // Reads `model` and calls its operations (nothing once it is gone); the sign-out question opens
  // on `dialogWindow()` (raised first), Quit ends an open session first and then the event loop
  // (AppModel::endSessionThenQuit).
  static MenuBarSource of(AppModel &model, std::function<void()> openMainWindow,
                          std::function<QWidget *()> dialogWindow);

  std::function<MenuBarSnapshot()> snapshot;
  // The account linker's beginLink(); nothing without a linker.
  std::function<void()> beginLink;
  // The sign-out confirmation (signs out only when confirmed).
  std::function<void()> confirmSignOut;
  // Brings the main window back (shown, raised, activated).
  std::function<void()> openMainWindow;
  // The model's endSession().
  std::function<void()> endSession;
  // Ends the process: an open session first ends with its bye, then the event loop.
  std::function<void()> quit;
  // The model's answerConsent(allow, promptID).
  std::function<void(bool allow, const std::string &promptID)> answerConsent;
  // The consent prompt's clock.
  std::function<TolvaneCore::CoreDate()> now;
};

}  // namespace farhand
