// The screen shown instead of both role screens while this computer's identity is being opened:
// a turning spinner and one sentence. Opening may wait for the desktop's keyring prompt (a new
// keyring's password, or unlocking it), which the user answers in the desktop's own window; this
// screen keeps the window alive and says what it waits for. Main thread.
#pragma once

#include "TolvaneDesign/Components/TolvaneScreen.h"

namespace farhand {

class IdentityOpeningView : public TolvaneDesign::TolvaneScreen {
  Q_OBJECT

 public:
  static constexpr const char *sentence = "Waiting for the login keyring\u2026";

  explicit IdentityOpeningView(QWidget *parent = nullptr);
};

}  // namespace farhand
