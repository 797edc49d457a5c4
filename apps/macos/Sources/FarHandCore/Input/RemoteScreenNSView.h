// The controller's view of the host's screen: shows the remote video aspect-fit on black, draws the
// host's pointer over it while the host owns the pointer, and turns the local mouse and wheel
// events over it into RemotePointerEvent values in the host's normalised coordinates.
//
// Keys do not pass through here (keyboard capture grabs them for the window). Who shows the pointer
// follows CursorOwnership: the view feeds it the eight facts after every pointer event, layout,
// attach, region change, size change, focus or activation change, visibility change and menu
// opening or closing. While the local pointer is in charge (menus, local controls, an inactive
// window) the system pointer shows and nothing is reported unless a press the view accepted is
// still held; when ownership returns to the local side the held buttons are forgotten without a
// release (the owner-change callback is where the sender's "input_reset" goes out).
//
// Main thread only. The video renderer reports sizes on the main thread. Coordinates have their
// origin at the top left, y downwards. Pointer moves and enter/exit count only while the window is
// active, so an inactive window never moves the host's pointer; presses, releases and wheel steps
// count in any case (the press that activates a window is delivered too). Qt's implicit grab keeps
// a held button's moves and release coming when the pointer leaves the view. Destroying the view
// detaches its renderer from the track and shows the system pointer again.
#pragma once

#include <QPointF>
#include <QSizeF>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "FarHandCore/Capture/CursorShape.h"
#include "FarHandCore/Input/ClickCounter.h"
#include "FarHandCore/Input/CursorOwner.h"
#include "FarHandCore/Input/CursorOwnership.h"
#include "FarHandCore/Input/LocalControlRegions.h"
#include "FarHandCore/Input/MouseButton.h"
#include "FarHandCore/Input/PointerEventKind.h"
#include "FarHandCore/Input/RemotePointerEvent.h"
#include "FarHandCore/Input/ScrollPhase.h"
#include "FarHandCore/Transport/RemoteDisplayGeometry.h"
#include "FarHandCore/Transport/RemotePointerSample.h"
#include "FarHandCore/Transport/RemoteVideoLayerRenderer.h"
#include "FarHandCore/Transport/RemoteVideoTrack.h"

class QMouseEvent;
class QWheelEvent;

namespace farhand {

namespace platform {
class ViewSurroundings;
}
class RemoteCursorLayer;

class RemoteScreenNSView : public QWidget {
  Q_OBJECT

 public:
  explicit RemoteScreenNSView(QWidget *parent = nullptr);
  ~RemoteScreenNSView() override;

  // Told of the position of every reported pointer event, just before onPointerEvent.
  std::function<void(const RemotePointerSample &, PointerEventKind)> onPointerSample;
  // Every reported pointer event.
  std::function<void(const RemotePointerEvent &)> onPointerEvent;
  // Each new decoded video size (both lengths positive).
  std::function<void(QSizeF)> onVideoSizeChange;
  // Every change of pointer owner.
  std::function<void(CursorOwner)> onCaptureOwnerChange;

  bool isCapturingKeyboard() const { return isCapturingKeyboard_; }
  void setCapturingKeyboard(bool capturing);

  CursorShape cursorShape() const { return cursorShape_; }
  // A different shape replaces the drawn outline; the same shape again changes nothing.
  void setCursorShape(CursorShape shape);

  QSizeF videoSize() const { return videoSize_; }

  // The host's display in pixels; zero until known, when the video size stands in for it.
  QSizeF remoteDisplaySize() const { return remoteDisplaySize_; }
  void setRemoteDisplaySize(QSizeF size);

  const LocalControlRegions &localControlRegions() const { return localControlRegions_; }
  // In this view's coordinates. Ownership is refreshed when the regions changed.
  void setLocalControlRegions(const LocalControlRegions &regions);

  // The remote display size (or, while that is unknown, the video size) fitted into this view.
  RemoteDisplayGeometry remoteDisplayGeometry() const;

  // Buttons whose press the view accepted and whose release it has not seen.
  const std::set<MouseButton> &heldButtons() const { return heldButtons_; }
  bool isMenuTracking() const { return menuTracking_; }
  const CursorOwnership &ownership() const { return *ownership_; }
  RemoteVideoLayerRenderer &renderer() { return *renderer_; }
  const RemoteCursorLayer &cursorLayer() const { return *cursorLayer_; }

  // Where a track given to attach() comes from.
  enum class TrackSource {
    // A session other than the one whose picture is shown (or none): start over.
    newSession,
    // The session whose picture is shown, on a connection it built afresh (its ICE restart).
    sameSession,
  };

  // Moves the renderer to `track` (null detaches). The same track again does nothing. A track of a
  // new session (or none, for a session that ended) starts over: no video size, fresh renderer
  // counters and no picture until its first frame. Unlike that plain start-over on every track
  // change, a track of the same session (the fresh connection an ICE restart builds brings a new
  // track, and none while it is being built) keeps the last picture, its size and the counters
  // until the new track's first frame replaces it: starting over there showed black, under a
  // toolbar already saying the session was live again, until that frame came.
  void attach(const std::shared_ptr<RemoteVideoTrack> &track, TrackSource source = TrackSource::newSession);

  // Whether a picture of the other computer's screen is on show (a frame since the last start-over,
  // at a known size), and how many times one on show went away. Both are also set on the widget as
  // the dynamic properties "picture" ("shown" or "none") and "pictureClears", for the widget tree.
  bool showsPicture() const { return showsPicture_; }
  int pictureClears() const { return pictureClears_; }

  // Forgets the held buttons, gives the pointer back to the local side and hides the drawn one.
  void relinquishPointer();

  // The phase of a wheel event: a momentum step is momentum, an end is end (also after momentum),
  // a begin is begin, and anything else (an update, or a plain wheel with no phase) is changed.
  static ScrollPhase scrollPhase(Qt::ScrollPhase phase);

 protected:
  bool event(QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;

 private:
  // What a reported event carries besides its kind.
  struct PointerInput {
    QPointF location;
    MouseButton button = MouseButton::left;
    int clickCount = 1;
    QSizeF viewScrollDelta;
    ScrollPhase scrollPhase = ScrollPhase::changed;
    Qt::KeyboardModifiers modifiers;
  };

  void beginPress(QMouseEvent *event);
  void endPress(QMouseEvent *event);
  void report(PointerEventKind kind, const PointerInput &input);
  void refreshOwnership(std::optional<QPointF> point = std::nullopt);
  void videoSizeChanged(QSizeF size);
  void ownerChanged(CursorOwner owner);
  void layoutLayers();
  bool windowActive() const;
  // Re-reads whether a picture is on show; counts a picture that went away.
  void notePicture();

  bool isCapturingKeyboard_ = false;
  CursorShape cursorShape_ = CursorShape::arrow;
  QSizeF videoSize_{0, 0};
  QSizeF remoteDisplaySize_{0, 0};
  LocalControlRegions localControlRegions_;
  std::unique_ptr<RemoteVideoLayerRenderer> renderer_;
  RemoteCursorLayer *cursorLayer_ = nullptr;  // child widget
  std::unique_ptr<CursorOwnership> ownership_;
  std::unique_ptr<platform::ViewSurroundings> surroundings_;
  bool menuTracking_ = false;
  std::set<MouseButton> heldButtons_;
  std::weak_ptr<RemoteVideoTrack> attachedTrack_;
  bool showsPicture_ = false;
  int pictureClears_ = 0;
  ClickCounter clickCounter_;
  std::map<MouseButton, int> pressClickCounts_;  // the count of each button's last press, for its release
};

}  // namespace farhand
