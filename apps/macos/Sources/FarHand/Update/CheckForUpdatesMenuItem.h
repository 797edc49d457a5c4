// "Check for Updates…" in the tray panel, with a note under it. The item is disabled only while a
// check runs (it stays enabled in a copy that cannot update itself, whose note then says why). The
// note shows the status sentence once the user has asked from this item, always while an update is
// ready, and always after a failed relaunch (the program keeps running from a changed folder and
// the user must know); checks made in the background stay silent, so a refused build is told here
// only after the user asked, never in the banner.
//
// Main thread. refresh() redraws from the source; forModel() makes one that redraws on every change
// of the model. Object names: checkForUpdatesItem (this), checkForUpdatesAction, checkForUpdatesNote.
#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>

#include "FarHand/Update/UpdateViewSource.h"
#include "TolvaneDesign/Components/TolvaneNote.h"

namespace TolvaneDesign {
class TolvaneMenuAction;
}  // namespace TolvaneDesign

namespace farhand {

class CheckForUpdatesMenuItem : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char *title = "Check for Updates\u2026";

  explicit CheckForUpdatesMenuItem(UpdateViewSource source, QWidget *parent = nullptr);
  static CheckForUpdatesMenuItem *forModel(AppModel &model, QWidget *parent = nullptr);

  // The note's text for `status`, or none (no note).
  static std::optional<QString> noteFor(const UpdateStatus &status, bool requested);

  void refresh();

  bool requested() const { return requested_; }
  TolvaneDesign::TolvaneMenuAction *action() const { return action_; }
  // Absent while no note is shown.
  TolvaneDesign::TolvaneNote *note() const { return note_; }

 private:
  UpdateViewSource source_;
  bool requested_ = false;
  TolvaneDesign::TolvaneMenuAction *action_;
  QPointer<TolvaneDesign::TolvaneNote> note_;
};

}  // namespace farhand
