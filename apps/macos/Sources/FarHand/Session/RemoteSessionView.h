// The controller's stage while a session is open: the remote screen fills a dark stage and over it
// float the session toolbar, the gesture palette, a waiting card until the first video size is
// known, a reconnecting card while the network recovers, an accent frame while the keyboard is
// captured, and a corner button that brings back a toolbar the user hid. At most one card shows:
// the waiting card gives way while the reconnecting card shows (fading out included).
//
// The toolbar starts shown and hides 3.5 s after the last pointer movement over the stage, unless
// it is pinned: no video size yet, reconnecting, or (when the user has not hidden it) the pointer in
// the top 56 pt band or over the toolbar. A toolbar the user hid comes back only through the corner
// button or Ctrl+Alt+Super+T; while pinned by missing video or reconnecting it shows regardless.
// Showing and hiding the toolbar is animated (TolvaneMotion::toolbarReveal): it fades in or out and
// moves down into place or up by TolvaneSpace::xl. The moment it is told to hide it stops being a
// local control and stops taking the pointer, while it fades; once faded it is hidden. The
// reconnecting card fades in and out with TolvaneMotion::standard and the corner button with
// TolvaneMotion::toolbarReveal, both on the stage's clock; either one leaving stops being a local
// control at once. While reconnecting the card says the network wobbled and the session recovers,
// or, once the service said the other computer is not connected (peerAway), just that; a card that
// is fading out keeps the words it had. The cards take the height their wrapped text needs at the width they get; the
// toolbar is never wider than the stage less its margins (it shortens its texts to fit).
// Every floating control is a local control region while it shows, so pointer input over it stays
// local; a hidden toolbar is not one. The session chords (Ctrl+Alt+Super+K, T, Q) are registered on
// the window, so they work whether or not the toolbar shows.
//
// Main thread. Built from plain values (setState) and actions; the remote screen is bound to the
// given session (none: the stage shows no picture). Hide countdowns run on the given clock; a
// countdown that outlives the view does nothing.
#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QWidget>
#include <optional>

#include "FarHand/Session/SessionStageState.h"
#include "FarHandCore/Transport/RemotePointerSample.h"

namespace farhand {
class RemoteScreenSession;
class RemoteScreenView;
}  // namespace farhand

namespace TolvaneDesign {
class SessionCornerButton;
class SessionStage;
class StageOverlayCard;
class TolvaneFade;
}  // namespace TolvaneDesign

namespace FarHand {

class GesturePalette;
class SessionClock;
class SessionToolbar;
class StageMotion;

class RemoteSessionView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int revealBand = 56;
  static constexpr int minimumWidth = 640;
  static constexpr int minimumHeight = 420;

  RemoteSessionView(farhand::RemoteScreenSession *session, SessionClock &clock, SessionStageActions actions,
                    QWidget *parent = nullptr);
  ~RemoteSessionView() override;

  const SessionStageState &state() const { return state_; }
  void setState(const SessionStageState &state);

  // What the remote screen reports; public so the stage can be driven without video.
  void videoSizeChanged(QSizeF size);
  void pointerSampled(const farhand::RemotePointerSample &sample);
  // A pointer position on the stage, sampled or not (over the letterbox bars the remote screen
  // reports no samples, yet the pointer there still reveals the toolbar).
  void pointerAt(QPointF point);

  QSizeF videoSize() const { return videoSize_; }
  bool isToolbarRevealed() const { return revealed_; }
  // How far the toolbar has come in: 1 shown, 0 faded out (its opacity).
  qreal toolbarShown() const;
  // The opacity of the reconnecting card and of the corner button, 0 while absent.
  qreal reconnectingCardShown() const;
  qreal cornerButtonShown() const;
  bool isToolbarPinned() const;
  // The local control regions as last reported by the stage (stage coordinates).
  const QList<QRectF> &localControlRegions() const { return localControlRegions_; }

  TolvaneDesign::SessionStage *stage() const { return stage_; }
  farhand::RemoteScreenView *remoteScreen() const { return remoteScreen_; }
  SessionToolbar *toolbar() const { return toolbar_; }
  GesturePalette *palette() const { return palette_; }
  TolvaneDesign::StageOverlayCard *waitingCard() const { return waitingCard_; }
  TolvaneDesign::StageOverlayCard *reconnectingCard() const { return reconnectingCard_; }
  TolvaneDesign::SessionCornerButton *cornerButton() const { return cornerButton_; }
  QWidget *captureFrame() const { return captureFrame_; }

 signals:
  // After each new video size from the remote screen.
  void videoSizeReported(QSizeF size);

 protected:
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  // The construction's steps, in the stage's stacking order: the remote screen (with a
  // coordinator), the waiting and reconnecting cards, then (after the palette and the capture
  // frame) the toolbar and the corner button that brings it back; the window's shortcuts last.
  void makeRemoteScreen(farhand::RemoteScreenSession *session);
  void makeOverlayCards();
  void makeToolbar();
  void addShortcuts();

  struct Before {
    bool pinned;
    bool hidden;
  };
  Before before() const { return {isToolbarPinned(), state_.toolbarHidden}; }
  void afterChange(Before before);
  void showToolbar();
  void scheduleHide();
  void setRevealed(bool revealed);
  void applyLayers();
  void layoutLayers();
  void toolbarMoved(qreal shown);
  // Starts the fades of the reconnecting card and the corner button towards what the state asks.
  void fadeLayers();
  void regionsChanged(const QList<QRectF> &regions);

  SessionClock &clock_;
  SessionStageActions actions_;
  SessionStageState state_;
  QSizeF videoSize_{0, 0};
  std::optional<farhand::RemotePointerSample> lastPointer_;
  std::optional<QPointF> lastPoint_;
  bool pointerNearTop_ = false;
  bool hoveringToolbar_ = false;
  bool revealed_ = true;
  unsigned long long hideGeneration_ = 0;
  QList<QRectF> localControlRegions_;

  TolvaneDesign::SessionStage *stage_;
  farhand::RemoteScreenView *remoteScreen_ = nullptr;
  TolvaneDesign::StageOverlayCard *waitingCard_;
  TolvaneDesign::StageOverlayCard *reconnectingCard_;
  GesturePalette *palette_;
  QWidget *captureFrame_;
  SessionToolbar *toolbar_;
  TolvaneDesign::TolvaneFade *toolbarFade_;
  StageMotion *toolbarMotion_;
  TolvaneDesign::TolvaneFade *reconnectingFade_;
  StageMotion *reconnectingMotion_;
  TolvaneDesign::SessionCornerButton *cornerButton_;
  TolvaneDesign::TolvaneFade *cornerFade_;
  StageMotion *cornerMotion_;
};

}  // namespace FarHand
