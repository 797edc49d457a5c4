/*
 * Mouse and wheel handlers reduce a Qt event to a point, button and delta for report(), which
 * first re-decides who owns the pointer, then either drops the event or converts it with the
 * current geometry and passes it to the callbacks. Presses and releases go through beginPress()
 * and endPress(), which keep heldButtons_, the set that lets a drag carry on over menus and local
 * controls. Changes of size or visibility run through layoutLayers() or refreshOwnership()
 * instead. An owner change can empty heldButtons_ during a refresh, so report() checks the set
 * only afterwards.
 */
#include "FarHandCore/Input/RemoteScreenNSView.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QWheelEvent>
#include <string>

#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Input/CursorGlyph.h"
#include "FarHandCore/Input/QtKeyModifiers.h"
#include "FarHandCore/Input/RemoteCursorLayer.h"
#include "FarHandCore/Input/ScrollPayload.h"
#include "FarHandCore/Input/ViewSurroundings.h"

namespace farhand {
namespace {

// Qt reports a wheel click as 120 eighths of a degree.
constexpr double kAngleUnitsPerWheelClick = 120.0;

MouseButton pressedButton(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton:
      return MouseButton::left;
    case Qt::RightButton:
      return MouseButton::right;
    default:
      // Middle and every further button (back, forward, ...) count as the middle button.
      return MouseButton::middle;
  }
}

// The button a move with buttons down is a drag of.
MouseButton draggedButton(Qt::MouseButtons buttons) {
  // Left wins over right, and right over the rest: a move with both left and right down is a left
  // drag.
  if (buttons.testFlag(Qt::LeftButton)) return MouseButton::left;
  if (buttons.testFlag(Qt::RightButton)) return MouseButton::right;
  return MouseButton::middle;
}

// Minimum edges inside, maximum edges outside.
bool containsHalfOpen(const QRectF &rect, QPointF point) {
  // With left 0 and width 800, x = 0 is inside and x = 800 is not; an empty rectangle contains no
  // point.
  return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() && point.y() < rect.bottom();
}

bool isZero(QSizeF size) { return size.width() == 0 && size.height() == 0; }

}  // namespace

RemoteScreenNSView::RemoteScreenNSView(QWidget *parent)
    : QWidget(parent),
      renderer_(std::make_unique<RemoteVideoLayerRenderer>()),
      ownership_(std::make_unique<CursorOwnership>()) {
  // Promises Qt that paintEvent() covers the whole widget, so Qt does not clear it first;
  // paintEvent() has to keep filling all of rect().
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, Qt sends moves only while a button is down, and a plain hover would never
  // reach the host.
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);

  // The picture first, the drawn pointer above it.
  RemoteVideoLayer *layer = renderer_->displayLayer();
  layer->setParent(this);
  layer->setAttribute(Qt::WA_TransparentForMouseEvents);
  layer->setGeometry(rect());
  layer->hide();
  cursorLayer_ = new RemoteCursorLayer(this);
  // Set here because setCursorShape() returns early for the current shape, which would leave the
  // initial one without an outline.
  cursorLayer_->setPath(CursorGlyph::path(cursorShape_));
  cursorLayer_->raise();

  // Hooked up only once cursorLayer_ exists, since a size report leads to layoutLayers(), which
  // raises that layer.
  renderer_->onVideoSizeChange = [this](QSizeF size) { videoSizeChanged(size); };
  connect(layer, &RemoteVideoLayer::pictureShown, this, [this] { notePicture(); });
  notePicture();
  ownership_->setOnChange([this](CursorOwner owner) { ownerChanged(owner); });

  surroundings_ = std::make_unique<platform::ViewSurroundings>(this);
  connect(surroundings_.get(), &platform::ViewSurroundings::changed, this, [this] { refreshOwnership(); });
  connect(surroundings_.get(), &platform::ViewSurroundings::menuTrackingChanged, this, [this](bool tracking) {
    menuTracking_ = tracking;
    refreshOwnership();
  });
  menuTracking_ = surroundings_->isMenuTracking();
}

RemoteScreenNSView::~RemoteScreenNSView() {
  // Goes first: its signals call refreshOwnership(), which needs the renderer and ownership
  // objects destroyed after this body.
  surroundings_.reset();
  // The track keeps a plain pointer to the renderer: take it back before the renderer goes.
  if (const std::shared_ptr<RemoteVideoTrack> track = attachedTrack_.lock()) track->removeRenderer(renderer_.get());
  attachedTrack_.reset();
  ownership_->surrender();
}

void RemoteScreenNSView::setCapturingKeyboard(bool capturing) {
  isCapturingKeyboard_ = capturing;
  update();
}

void RemoteScreenNSView::setCursorShape(CursorShape shape) {
  if (shape == cursorShape_) return;
  cursorShape_ = shape;
  cursorLayer_->setPath(CursorGlyph::path(shape));
}

void RemoteScreenNSView::setRemoteDisplaySize(QSizeF size) {
  // Compared length by length because QSizeF's own == is approximate. A new size changes the
  // aspect fit, hence the layout.
  if (size.width() == remoteDisplaySize_.width() && size.height() == remoteDisplaySize_.height()) return;
  remoteDisplaySize_ = size;
  layoutLayers();
}

void RemoteScreenNSView::setLocalControlRegions(const LocalControlRegions &regions) {
  if (regions == localControlRegions_) return;
  localControlRegions_ = regions;
  refreshOwnership();
}

// The width alone decides whether the display size counts as known. A 1920x1080 display in a
// 960x600 view is scaled by 0.5 to 960x540, which leaves 60 rows of black.
RemoteDisplayGeometry RemoteScreenNSView::remoteDisplayGeometry() const {
  const QSizeF remote = remoteDisplaySize_.width() > 0 ? remoteDisplaySize_ : videoSize_;
  return RemoteDisplayGeometry(remote, QSizeF(size()));
}

void RemoteScreenNSView::attach(const std::shared_ptr<RemoteVideoTrack> &track, TrackSource source) {
  const std::shared_ptr<RemoteVideoTrack> current = attachedTrack_.lock();
  const bool startOver = source == TrackSource::newSession;
  // Detached already: only a picture kept through a restart may still have to go.
  const bool keptPicture = !isZero(videoSize_) || renderer_->renderedFrames() > 0;
  // The same non-null track returns whatever the source. Null on null goes on only for a new
  // session with a picture left over: a restart detaches with sameSession and keeps the picture,
  // then the session ends and the next null call must still clear it.
  if (track == current && (track || !startOver || !keptPicture)) return;
  if (current) current->removeRenderer(renderer_.get());
  // Stored before layoutLayers(), whose ownership refresh asks whether a track is attached.
  attachedTrack_ = track;
  if (startOver) {
    videoSize_ = QSizeF(0, 0);
    renderer_->resetStatistics();
    layoutLayers();
  }
  if (track) track->addRenderer(renderer_.get());
  notePicture();
}

void RemoteScreenNSView::relinquishPointer() {
  // Cleared here too, because ownerChanged() does not run when the local side already owns the
  // pointer.
  heldButtons_.clear();
  ownership_->surrender();
  cursorLayer_->hide();
}

ScrollPhase RemoteScreenNSView::scrollPhase(Qt::ScrollPhase phase) {
  switch (phase) {
    case Qt::ScrollMomentum:
      return ScrollPhase::momentum;
    case Qt::ScrollEnd:
      return ScrollPhase::end;
    case Qt::ScrollBegin:
      return ScrollPhase::begin;
    case Qt::ScrollUpdate:
    case Qt::NoScrollPhase:
      break;
  }
  return ScrollPhase::changed;
}

bool RemoteScreenNSView::event(QEvent *event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::ParentChange) refreshOwnership();
  return handled;
}

void RemoteScreenNSView::paintEvent(QPaintEvent *) {
  // The letterbox bars: everything the picture does not cover.
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
}

void RemoteScreenNSView::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  layoutLayers();
}

void RemoteScreenNSView::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  layoutLayers();
}

void RemoteScreenNSView::hideEvent(QHideEvent *event) {
  QWidget::hideEvent(event);
  // Qt has already marked the widget invisible, so the refresh sees it as not attached.
  refreshOwnership();
}

void RemoteScreenNSView::mouseMoveEvent(QMouseEvent *event) {
  event->accept();
  const Qt::MouseButtons buttons = event->buttons();
  if (buttons == Qt::NoButton) {
    // Like a tracking area active only in the focused window.
    if (!windowActive()) return;
    report(PointerEventKind::move,
           {event->position(), MouseButton::left, 1, {}, ScrollPhase::changed, event->modifiers()});
    return;
  }
  // A button is down but none is held: its press went to a menu or local control, or an owner
  // change forgot it. The rest of that drag is dropped too.
  if (heldButtons_.empty()) return;
  report(PointerEventKind::drag,
         {event->position(), draggedButton(buttons), 1, {}, ScrollPhase::changed, event->modifiers()});
}

void RemoteScreenNSView::mousePressEvent(QMouseEvent *event) {
  event->accept();
  beginPress(event);
}

void RemoteScreenNSView::mouseDoubleClickEvent(QMouseEvent *event) {
  // Qt delivers the second press of a double click as this event instead of a press.
  event->accept();
  beginPress(event);
}

void RemoteScreenNSView::mouseReleaseEvent(QMouseEvent *event) {
  event->accept();
  endPress(event);
}

void RemoteScreenNSView::wheelEvent(QWheelEvent *event) {
  event->accept();
  QSizeF delta;
  if (!event->pixelDelta().isNull()) {
    delta = QSizeF(event->pixelDelta().x(), event->pixelDelta().y());
  } else {
    // Wheel clicks at the pixels per click the host turns back into clicks.
    const double perUnit = ScrollPayload::pixelsPerWheelClick / kAngleUnitsPerWheelClick;
    // One click is 120 units and gives exactly pixelsPerWheelClick; a fine wheel's 60 units give
    // half of it. A zero delta is still reported, so that the end of a gesture gets through.
    delta = QSizeF(event->angleDelta().x() * perUnit, event->angleDelta().y() * perUnit);
  }
  report(PointerEventKind::scroll,
         {event->position(), MouseButton::left, 1, delta, scrollPhase(event->phase()), event->modifiers()});
}

void RemoteScreenNSView::enterEvent(QEnterEvent *event) {
  QWidget::enterEvent(event);
  if (windowActive()) refreshOwnership(event->position());
}

void RemoteScreenNSView::leaveEvent(QEvent *event) {
  QWidget::leaveEvent(event);
  // No position is passed, so the refresh asks for the global cursor position, which tells it
  // whether the pointer is still inside.
  if (windowActive()) refreshOwnership();
}

void RemoteScreenNSView::beginPress(QMouseEvent *event) {
  const QPointF point = event->position();
  const MouseButton button = pressedButton(event->button());
  const QStyleHints *hints = QGuiApplication::styleHints();
  // Counted before the press can be refused, so a click on a local control also advances the
  // counter.
  const int clickCount =
      clickCounter_.press(button, point, event->timestamp(),
                          {hints->mouseDoubleClickInterval(), static_cast<double>(hints->mouseDoubleClickDistance())});
  pressClickCounts_[button] = clickCount;
  // Applies to the first button only: a second button pressed during a remote drag is accepted
  // even over a local control.
  if (heldButtons_.empty() && (menuTracking_ || localControlRegions_.contains(point))) {
    // The press belongs to the local control or the menu.
    refreshOwnership(point);
    return;
  }
  // Inserted before report(), so that its refresh already sees a remote drag in progress.
  heldButtons_.insert(button);
  report(PointerEventKind::down, {point, button, clickCount, {}, ScrollPhase::changed, event->modifiers()});
}

void RemoteScreenNSView::endPress(QMouseEvent *event) {
  const QPointF point = event->position();
  const MouseButton button = pressedButton(event->button());
  if (heldButtons_.count(button) != 0) {
    const auto count = pressClickCounts_.find(button);
    const int clickCount = count == pressClickCounts_.end() ? 1 : count->second;
    // Sent while the button is still in the set; erased first, a release over a local control
    // would be dropped and the host would keep the button down. It repeats the press's count, so a
    // press counted as 2 is released as 2.
    report(PointerEventKind::up, {point, button, clickCount, {}, ScrollPhase::changed, event->modifiers()});
    heldButtons_.erase(button);
  }
  // Refreshes again now that the drag is over, so the pointer can return to the local side.
  refreshOwnership(point);
}

void RemoteScreenNSView::report(PointerEventKind kind, const PointerInput &input) {
  const QPointF point = input.location;
  // Must precede the check below: an owner change to local empties heldButtons_.
  refreshOwnership(point);
  if (heldButtons_.empty()) {
    // With nothing held, menus and local controls keep their events.
    if (menuTracking_ || localControlRegions_.contains(point)) return;
  }
  const RemoteDisplayGeometry geometry = remoteDisplayGeometry();
  const std::optional<RemotePointerSample> sample = geometry.sample(point, clampsOutsideVideo(kind));
  if (!sample) return;
  if (onPointerSample) onPointerSample(*sample, kind);

  RemotePointerEvent event;
  event.sample = *sample;
  event.kind = kind;
  event.button = input.button;
  const bool isButtonEvent = kind == PointerEventKind::down || kind == PointerEventKind::up;
  event.clickCount = isButtonEvent ? std::max(input.clickCount, 1) : 1;
  if (kind == PointerEventKind::scroll) {
    event.scrollDelta = geometry.remoteDelta(input.viewScrollDelta);
    event.scrollPhase = input.scrollPhase;
  } else {
    // Written out because a default QSizeF is (-1, -1), not zero.
    event.scrollDelta = QSizeF(0, 0);
    event.scrollPhase = ScrollPhase::changed;
  }
  // Qt's pointer events do not carry the caps-lock state; pointer messages carry no modifiers on
  // the wire, so it is left out rather than asked of the display server for every event.
  event.modifiers = keyModifiersFromQt(input.modifiers, false);
  if (onPointerEvent) onPointerEvent(event);
}

bool RemoteScreenNSView::windowActive() const {
  return isActiveWindow() && QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void RemoteScreenNSView::refreshOwnership(std::optional<QPointF> point) {
  // In a hidden window the point stays empty, which makes the three position facts false and hides
  // the drawn pointer.
  if (!point && window()->isVisible()) point = mapFromGlobal(QPointF(QCursor::pos()));
  const QRectF bounds(QPointF(0, 0), QSizeF(size()));
  const QRectF picture = remoteDisplayGeometry().videoRect();
  const bool attached = isVisible() && !attachedTrack_.expired();
  const bool active = windowActive();
  const bool hasPicture = renderer_->renderedFrames() > 0 && !isZero(videoSize_);
  const bool remoteDrag = !heldButtons_.empty();
  ownership_->update([&](CursorConditions &conditions) {
    conditions.attached = attached;
    conditions.windowActive = active;
    conditions.hasPicture = hasPicture;
    conditions.pointerInsideView = point && containsHalfOpen(bounds, *point);
    conditions.pointerOverPicture = point && containsHalfOpen(picture, *point);
    conditions.overLocalControl = point && localControlRegions_.contains(*point);
    conditions.menuTracking = menuTracking_;
    conditions.remoteDragInProgress = remoteDrag;
  });
  if (ownership_->owner() == CursorOwner::remote && point) {
    cursorLayer_->setPosition(*point);
    cursorLayer_->show();
    cursorLayer_->raise();
  } else {
    cursorLayer_->hide();
  }
}

void RemoteScreenNSView::videoSizeChanged(QSizeF size) {
  videoSize_ = size;
  // Laid out before the callback, so the callback reads the new geometry; the refresh after it
  // takes in whatever the callback changed.
  layoutLayers();
  if (onVideoSizeChange) onVideoSizeChange(size);
  refreshOwnership();
}

void RemoteScreenNSView::ownerChanged(CursorOwner owner) {
  FHLog::info([owner] { return "pointer ownership is now " + std::string(rawValue(owner)); });
  // Emptied before the callback runs. The later physical release then finds nothing held and sends
  // no up event.
  if (owner == CursorOwner::local) heldButtons_.clear();
  if (onCaptureOwnerChange) onCaptureOwnerChange(owner);
}

void RemoteScreenNSView::layoutLayers() {
  RemoteVideoLayer *layer = renderer_->displayLayer();
  const QRectF picture = remoteDisplayGeometry().videoRect();
  // Rounds outwards to whole pixels: top 30.25 and bottom 569.75 become 30 and 570. Pointer
  // mapping keeps using the unrounded rectangle.
  layer->setGeometry(picture.isEmpty() ? rect() : picture.toAlignedRect());
  layer->setVisible(!isZero(videoSize_));
  cursorLayer_->raise();
  refreshOwnership();
  notePicture();
}

void RemoteScreenNSView::notePicture() {
  const bool shows = !isZero(videoSize_) && renderer_->renderedFrames() > 0;
  if (shows == showsPicture_ && property("picture").isValid()) return;
  // Counts only the step from shown to none, so none, shown, none adds one. The validity test
  // above lets the first call publish both properties although nothing changed.
  if (showsPicture_ && !shows) ++pictureClears_;
  showsPicture_ = shows;
  setProperty("picture", shows ? QStringLiteral("shown") : QStringLiteral("none"));
  setProperty("pictureClears", pictureClears_);
}

}  // namespace farhand
