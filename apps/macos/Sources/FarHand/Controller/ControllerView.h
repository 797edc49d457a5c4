// The controller's main screen while no remote screen shows: the connect card (Device ID, access
// code, label, "Remember this code", Connect with its spinner, End Session, the round trip with
// diagnostics on, the status pill), the awaiting and reconnecting notes, the changed-host-key and
// connect-error banners, the details, the saved computer with its presence, "Use" and "Forget", and
// the quality card.
//
// The screen keeps only the four texts being typed and the remember switch; everything else comes
// from setState. Connect is enabled exactly when the Device ID and the access code canonicalise
// (nine digits; twelve code symbols, I, L and O read as 1, 1 and 0) and no connect is under way;
// Return connects when Connect is enabled and does nothing otherwise. What was typed is passed on
// unchanged. Main thread.
#pragma once

#include <QString>
#include <QWidget>

#include "FarHand/Controller/ControllerScreenState.h"
#include "TolvaneDesign/Tokens/TolvaneTone.h"

class QHBoxLayout;
class QVBoxLayout;

namespace TolvaneDesign {
class StatusPill;
class TolvaneButton;
class TolvaneCard;
class TolvaneHero;
class TolvaneLabel;
class TolvaneSpinner;
class TolvaneTextField;
class TolvaneToggleRow;
}  // namespace TolvaneDesign

namespace FarHand {

class ControllerView : public QWidget {
  Q_OBJECT

 public:
  explicit ControllerView(ControllerActions actions, QWidget *parent = nullptr);

  const ControllerScreenState &state() const { return state_; }
  // Applies a new state; the first one with a saved computer fills the empty fields from it.
  void setState(const ControllerScreenState &state);

  // Places the application's update banner and quality chooser (the screen owns them after).
  void setUpdateBanner(QWidget *banner);
  void setQualityPicker(QWidget *picker);

  static bool canConnect(const QString &deviceID, const QString &accessCode, bool isConnecting);
  static QString sessionLabel(const ControllerScreenState &state);
  static TolvaneDesign::TolvaneTone sessionTone(const ControllerScreenState &state);
  static bool failedToConnect(const ControllerScreenState &state);

  TolvaneDesign::TolvaneTextField *deviceIDField() const { return deviceID_; }
  TolvaneDesign::TolvaneTextField *accessCodeField() const { return accessCode_; }
  TolvaneDesign::TolvaneTextField *labelField() const { return label_; }
  TolvaneDesign::TolvaneToggleRow *rememberToggle() const { return remember_; }
  TolvaneDesign::TolvaneButton *connectButton() const { return connect_; }
  TolvaneDesign::StatusPill *statusPill() const { return pill_; }

 private:
  // The construction's steps: the connect card (heading, fields, remember switch, the action row
  // and the notices), and Return as the default action.
  QWidget *makeConnectCard(QWidget *screen);
  QHBoxLayout *makeActionRow(QWidget *hero);
  void connectDefaultAction();
  void useSavedPeer(bool syncRemember);
  void tryConnect();
  void refresh();
  void rebuildNotices();
  void rebuildSavedDevices();

  ControllerActions actions_;
  ControllerScreenState state_;
  bool filledOnAppear_ = false;

  QVBoxLayout *updateSlot_;
  TolvaneDesign::TolvaneTextField *deviceID_;
  TolvaneDesign::TolvaneTextField *accessCode_;
  TolvaneDesign::TolvaneTextField *label_;
  TolvaneDesign::TolvaneToggleRow *remember_;
  TolvaneDesign::TolvaneButton *connect_;
  TolvaneDesign::TolvaneSpinner *spinner_;
  TolvaneDesign::TolvaneButton *endSession_;
  TolvaneDesign::TolvaneLabel *roundTrip_;
  TolvaneDesign::StatusPill *pill_;
  QWidget *notices_;
  QVBoxLayout *noticesLayout_;
  TolvaneDesign::TolvaneCard *savedCard_ = nullptr;
  QVBoxLayout *savedSlot_;
  QVBoxLayout *qualitySlot_;
};

}  // namespace FarHand
