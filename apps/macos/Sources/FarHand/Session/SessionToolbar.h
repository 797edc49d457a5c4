// The session toolbar floating at the top of the stage: the other computer's label and a status
// line, diagnostics (pointer position, round trip) when the log switch is on, the keyboard-capture
// toggle, the quality menu, Hide and Disconnect, on the kit's toolbar capsule.
//
// Built from plain values (SessionStageState, the video size and the last pointer sample) and the
// stage's actions; whether it shows is the stage's business. It is never wider than the width the
// stage gives it: its texts are shortened with "…" (each then with its whole text in its tooltip)
// until it fits, in this order: the keyboard toggle's title ("Send shortcuts to …") down to a few
// letters of the name, then the column of the other computer's label and the status line down to a
// word, then either of them down to the "…" alone, then the diagnostics (pointer position and round
// trip). The label never takes more than titleWidth and the toggle's title more than
// captureTitleWidth, however wide the stage; the status line and the diagnostics are whole whenever
// the toolbar fits with them whole. The buttons' own titles (quality, Hide, Disconnect) are never
// shortened. Main thread.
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

  // The whole status line (statusLine() of the last values), however it is shown.
  QString statusText() const { return statusWhole_; }
  TolvaneDesign::SessionToolbarButton *captureButton() const { return capture_; }
  TolvaneDesign::SessionToolbarButton *hideButton() const { return hide_; }
  TolvaneDesign::SessionToolbarButton *disconnectButton() const { return disconnect_; }
  QToolButton *qualityButton() const { return quality_; }

 private:
  // The most each shortened text may take, in pixels.
  struct Rooms {
    int title;
    // The column of the label and the status line under it.
    int column;
    int capture;
    // Each of the pointer position and the round trip.
    int diagnostics;
  };

  void rebuildQualityMenu();
  // Shortens the texts until the toolbar fits the available width (or none can be shorter).
  void fitTexts();
  void showTexts(const Rooms &rooms);

  SessionStageActions actions_;
  SessionStageState state_;
  int availableWidth_ = QWIDGETSIZE_MAX;
  QString statusWhole_;
  QString pointerWhole_;
  QString roundTripWhole_;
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
