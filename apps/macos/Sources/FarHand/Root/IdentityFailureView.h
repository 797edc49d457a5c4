// The screen shown instead of both role screens when this computer's identity cannot be read: why,
// with the detailed reason folded away, and, when the error allows it, the reset behind a
// confirmation.
//
// "Reset Identity…" only opens the confirmation (a window-modal message box); the reset runs only
// through its destructive "Reset Identity" button; "Cancel" and dismissing do nothing. Main thread.
#pragma once

#include <QString>
#include <functional>

#include "TolvaneDesign/Components/TolvaneScreen.h"

class QMessageBox;

namespace farhand {

class IdentityFailureView : public TolvaneDesign::TolvaneScreen {
  Q_OBJECT

 public:
  static constexpr const char *bannerTitle = "This computer cannot be shared right now";
  static constexpr const char *bannerMessage =
      "Tamberlowen could not read this computer's identity, so it has no Device ID or access code. Nothing will "
      "connect until this is resolved. Nothing has been changed or deleted.";
  static constexpr const char *confirmationTitle = "Reset this computer's identity?";
  static constexpr const char *confirmationMessage =
      "This discards the damaged file and gives this computer a brand-new Device ID and access code. Any computer "
      "that saved the old Device ID or code will have to be given the new ones. This cannot be undone.";

  IdentityFailureView(const QString &message, bool canReset, std::function<void()> reset, QWidget *parent = nullptr);

  // The confirmation while it is showing.
  QMessageBox *confirmation() const { return confirmation_; }

 private:
  void confirmReset();

  std::function<void()> reset_;
  QMessageBox *confirmation_ = nullptr;
};

}  // namespace farhand
