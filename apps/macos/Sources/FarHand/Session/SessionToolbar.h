// The session toolbar floating at the top of the stage: the other computer's label and a status
// line, diagnostics (pointer position, round trip) when the log switch is on, the keyboard-capture
// toggle, the quality menu, Hide and Disconnect, on the kit's toolbar capsule.
//
// Built from plain values (SessionStageState, the video size and the last pointer sample) and the
// stage's actions; whether it shows is the stage's business. It keeps within the width the stage
// gives it: the other computer's label and the keyboard toggle's title ("Send shortcuts to …") are
// shortened with "…" when the name is long or the room short (each then with its whole text in its
// tooltip); nothing else is ever shortened or cut. Main thread.
#pragma once

#include <QSizeF>
#include <QWidget>
#include <optional>

#include "FarHand/Session/SessionStageState.h"
#include "FarHandCore/Transport/RemotePointerSample.h"

class QToolButton;

namespace TolvaneDesign {
class SessionToolbarBar;
class SessionToolbarButton;
class TolvaneLabel;
}  // namespace TolvaneDesign

namespace FarHand {

class SessionToolbar : public QWidget {
  Q_OBJECT

 public:
  SessionToolbar(SessionStageActions actions, QWidget *parent = nullptr);

  void setValues(const SessionStageState &state, QSizeF videoSize, const std::optional<farhand::RemotePointerSample> &pointer);
  // The most the toolbar may be wide (the stage's width less its margins); unbounded until set.
  void setAvailableWidth(int width);

  // The most the other computer's label and the keyboard toggle's title take, however wide the stage.
  static constexpr int titleWidth = 180;
  static constexpr int captureTitleWidth = 240;

  // The line under the other computer's label: "Reconnecting…"; without diagnostics "Live" or
  // "Connected"; with them the remote display ("Live — remote display 2560×1440 @2x", its scale
  // within 0.25…16) or else the video size ("Live — 1280×720").
  static QString statusLine(const SessionStageState &state, QSizeF videoSize);
  // The keyboard toggle's help: the capture problem when there is one, else what capture does.
  static QString captureHelp(const SessionStageState &state);

  QString statusText() const;
  TolvaneDesign::SessionToolbarButton *captureButton() const { return capture_; }
  TolvaneDesign::SessionToolbarButton *hideButton() const { return hide_; }
  TolvaneDesign::SessionToolbarButton *disconnectButton() const { return disconnect_; }
  QToolButton *qualityButton() const { return quality_; }

 private:
  void rebuildQualityMenu();
  // Shortens the two names until the toolbar fits the available width (or neither can be shorter).
  void fitNames();
  void showNames(int titleRoom, int captureRoom);

  SessionStageActions actions_;
  SessionStageState state_;
  int availableWidth_ = QWIDGETSIZE_MAX;
  TolvaneDesign::SessionToolbarBar *bar_;
  TolvaneDesign::TolvaneLabel *title_;
  TolvaneDesign::TolvaneLabel *status_;
  TolvaneDesign::TolvaneLabel *pointer_;
  TolvaneDesign::TolvaneLabel *roundTrip_;
  TolvaneDesign::SessionToolbarButton *capture_;
  QToolButton *quality_;
  TolvaneDesign::SessionToolbarButton *hide_;
  TolvaneDesign::SessionToolbarButton *disconnect_;
};

}  // namespace FarHand
