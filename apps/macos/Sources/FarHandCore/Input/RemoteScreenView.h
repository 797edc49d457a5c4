// The remote screen as the application embeds it: a RemoteScreenNSView filling this widget, bound
// to a session (the application's SessionCoordinator).
//
// From the session it shows the remote video track of the current peer connection, the host's
// display size (once announced; it is kept when the session forgets it) and the host's cursor
// shape, re-read whenever the session reports a change. A track of the session whose picture is
// shown (its ICE restart's fresh connection) keeps that picture until its first frame; a track of
// another session, or none once the session is gone, starts over (RemoteScreenNSView::attach).
// Pointer events go to the session's input sender in the controller role and are dropped in the
// host role; when the pointer returns to the local side the sender releases whatever it holds with
// one "input_reset". Destroying the widget gives the pointer back to the local side (releasing held
// input the same way) and detaches the renderer from the track.
//
// Main thread. The session is held weakly: when it is destroyed the view detaches from its track
// and drops pointer events.
#pragma once

#include <QPointer>
#include <QSizeF>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "FarHandCore/Input/LocalControlRegions.h"
#include "FarHandCore/Input/PointerEventKind.h"
#include "FarHandCore/Input/RemoteScreenNSView.h"
#include "FarHandCore/Input/RemoteScreenSession.h"
#include "FarHandCore/Transport/RemotePointerSample.h"

namespace farhand {

class SessionCoordinator;

class RemoteScreenView : public QWidget {
  Q_OBJECT

 public:
  using VideoSizeChange = std::function<void(QSizeF)>;
  using PointerSample = std::function<void(const RemotePointerSample &, PointerEventKind)>;

  // Bound to the application's coordinator (held weakly, through a CoordinatorRemoteScreenSession
  // this widget owns). Every argument is required, as the stage has them all at hand; a callback
  // may be empty.
  RemoteScreenView(SessionCoordinator *session, bool capturingKeyboard, LocalControlRegions localControlRegions,
                   VideoSizeChange onVideoSizeChange, PointerSample onPointerSample, QWidget *parent = nullptr);
  // Bound to any session (tests use a fake one); `session` is held weakly.
  RemoteScreenView(RemoteScreenSession *session, bool capturingKeyboard, LocalControlRegions localControlRegions,
                   VideoSizeChange onVideoSizeChange, PointerSample onPointerSample, QWidget *parent = nullptr);
  ~RemoteScreenView() override;

  // Each setter applies the new value at once, as a fresh update from the session would.
  void setCapturingKeyboard(bool capturing);
  void setLocalControlRegions(LocalControlRegions regions);
  void setOnVideoSizeChange(VideoSizeChange onVideoSizeChange) { onVideoSizeChange_ = std::move(onVideoSizeChange); }
  void setOnPointerSample(PointerSample onPointerSample) { onPointerSample_ = std::move(onPointerSample); }

  RemoteScreenNSView &screen() { return *screen_; }

  // Reads the session again and applies it to the screen; runs on every change the session reports.
  void updateFromSession();

 private:
  void bind();
  bool isController() const;

  QPointer<RemoteScreenSession> session_;
  bool capturingKeyboard_;
  LocalControlRegions localControlRegions_;
  VideoSizeChange onVideoSizeChange_;
  PointerSample onPointerSample_;
  RemoteScreenNSView *screen_;  // child widget
  std::optional<std::string> pictureSessionID_;  // the session of the last track attached
};

}  // namespace farhand
