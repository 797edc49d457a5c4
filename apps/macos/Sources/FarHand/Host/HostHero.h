// The host screen's hero: this computer's Device ID and access code, the reachability pill and the
// notes under the codes.
//
// Main thread; drawn from AppModel by HostView, which calls refresh() after every model change. The
// only state of its own is `codeVisible` (the user asked to see the code in clear). The code is
// masked unless shown and no session is open; it is masked again when a session opens or the
// account stops being linked. Copying the access code hands the real code to the pasteboard as a
// concealed, transient item that is cleared 60 s later unless something else was copied (the clear
// belongs to the pasteboard and runs even after the hero is gone). The refresh button asks first in
// a window-modal dialog, then calls AppModel::refreshAccessCode(). Draws nothing without identity.
#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

#include "FarHand/Host/DerivedSection.h"
#include "TolvaneDesign/Tokens/TolvaneTone.h"

class QMessageBox;

namespace farhand {

namespace platform {
class Pasteboard;
}

class AppModel;

struct HostHeroNote {
  QString text;
  TolvaneDesign::TolvaneTone tone;
  friend bool operator==(const HostHeroNote &, const HostHeroNote &) = default;
};

struct HostHeroState {
  bool hasIdentity = false;
  QString statusLabel;
  TolvaneDesign::TolvaneTone statusTone = TolvaneDesign::TolvaneTone::neutral;
  QString deviceID;
  QString accessCode;
  // Absent when the code is shown in clear.
  std::optional<QString> maskedCode;
  bool sessionOpen = false;
  bool codeShown = false;
  std::vector<HostHeroNote> notes;
  friend bool operator==(const HostHeroState &, const HostHeroState &) = default;
};

class HostHero : public DerivedSection<HostHeroState> {
 public:
  static constexpr const char *mask = "\u2022\u2022\u2022\u2022-\u2022\u2022\u2022\u2022-\u2022\u2022\u2022\u2022";
  static constexpr const char *refreshTitle = "Refresh the access code?";
  // Begins the note of a refresh that failed, followed by the failure's own sentence.
  static constexpr const char *refreshFailedSentence = "The access code could not be refreshed.";
  static constexpr const char *refreshMessage =
      "Any open session ends first. The current code stops working immediately, and every controller this "
      "computer already trusts is forgotten. Any computer that saved the old code will have to be given the "
      "new one before it can connect again.";
  static constexpr const char *unattendedOffNote =
      "Leaving this computer on its own? Turn on Unattended access below so connections do not wait for "
      "someone to click Allow.";

  // `pasteboard` receives the concealed copy; it must outlive every copy's 60 s clear (the
  // general pasteboard does).
  HostHero(AppModel &model, platform::Pasteboard &pasteboard,
           std::chrono::milliseconds copyLifetime = std::chrono::seconds(60), QWidget *parent = nullptr);

  // The hero's state for the model and the view-local flag. Pure.
  static HostHeroState stateFor(const AppModel &model, bool codeVisible);

  bool codeVisible() const { return codeVisible_; }
  void setCodeVisible(bool visible);
  // Opens the refresh confirmation (what the refresh button does). Returns the open dialog.
  QMessageBox *confirmRefresh();

 protected:
  HostHeroState currentState() const override;
  QWidget *build(const HostHeroState &state) override;

 private:
  // Masks the code again when a session opens or the account stops being linked.
  void followModel();

  AppModel &model_;
  platform::Pasteboard &pasteboard_;
  std::chrono::milliseconds copyLifetime_;
  bool codeVisible_ = false;
  bool lastSessionOpen_ = false;
  bool lastLinked_ = false;
};

}  // namespace farhand
