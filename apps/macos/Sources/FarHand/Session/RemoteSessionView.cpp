/*
 * Stacks the remote picture, overlay cards, palette, capture frame, toolbar and corner button on
 * one stage and decides which of them show. Input arrives as a new state, a video size, a pointer
 * position or toolbar hover. Each handler takes before(), changes its fields and calls
 * afterChange, which compares the two and reveals the toolbar or schedules its hiding. applyLayers
 * then sets visibility, input and fades from the fields, and layoutLayers places everything. The
 * motions call back into these same functions as they move and settle, so both must bear being run
 * repeatedly.
 */
#include "FarHand/Session/RemoteSessionView.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QShortcut>
#include <algorithm>
#include <cmath>
#include <vector>

#include "FarHand/Session/GesturePalette.h"
#include "FarHand/Session/SessionClock.h"
#include "FarHand/Session/SessionShortcuts.h"
#include "FarHand/Session/SessionToolbar.h"
#include "FarHand/Session/StageMotion.h"
#include "FarHandCore/Input/LocalControlRegions.h"
#include "FarHandCore/Input/RemoteScreenSession.h"
#include "FarHandCore/Input/RemoteScreenView.h"
#include "FarHandCore/Signaling/ConnectFailureSentences.h"
#include "TolvaneDesign/Components/SessionCornerButton.h"
#include "TolvaneDesign/Components/SessionStage.h"
#include "TolvaneDesign/Components/StageOverlayCard.h"
#include "TolvaneDesign/Components/TolvaneFade.h"
#include "TolvaneDesign/Components/TolvaneFit.h"
#include "TolvaneDesign/Components/TolvaneLabel.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneMotion.h"
#include "TolvaneDesign/Tokens/TolvaneSpace.h"

namespace FarHand {

using namespace TolvaneDesign;

namespace {

// Serves as the reconnecting card's first text and again whenever the peer is not away.
constexpr const char *recoveringMessage = "The network wobbled. The session is still open and is recovering by itself.";

// The 3 pt accent frame round the stage while the keyboard is captured; clicks pass through it.
class CaptureFrame : public QWidget {
 public:
  explicit CaptureFrame(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(TolvaneColor::accent.resolve(*this), 3));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so an inset of 1.5 puts the outer edge of the 3 wide stroke
    // exactly on the widget's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 2, 2);
  }
};

}  // namespace

// The regions callback is installed before any layer registers a region. applyLayers touches all
// the layers, so it can run only after they are made. The last call starts the first hide delay
// for a toolbar that begins shown.
RemoteSessionView::RemoteSessionView(farhand::RemoteScreenSession *session, SessionClock &clock,
                                     SessionStageActions actions, QWidget *parent)
    : QWidget(parent), clock_(clock), actions_(std::move(actions)) {
  setObjectName("remoteSessionView");
  setAccessibleName("Remote session");
  setMinimumSize(minimumWidth, minimumHeight);
  stage_ = new SessionStage(this);
  stage_->setObjectName("sessionStage");
  stage_->setAccessibleName("Remote screen stage");
  stage_->setOnLocalControlRegionsChange([this](const QList<QRectF> &regions) { regionsChanged(regions); });

  if (session) makeRemoteScreen(session);
  makeOverlayCards();
  palette_ = new GesturePalette(clock_, [this](farhand::GestureName gesture) {
    if (actions_.sendGesture) actions_.sendGesture(gesture);
  }, stage_);
  connect(palette_, &GesturePalette::footprintChanged, this, [this] { layoutLayers(); });

  captureFrame_ = new CaptureFrame(stage_);
  captureFrame_->setObjectName("keyboardCaptureFrame");
  captureFrame_->setAccessibleName("Keyboard capture frame");

  makeToolbar();
  addShortcuts();
  // Stands in until the first setState, so that a remote screen that was made is visible from the
  // start.
  state_.hasCoordinator = session != nullptr;
  applyLayers();
  scheduleHide();
}

void RemoteSessionView::makeRemoteScreen(farhand::RemoteScreenSession *session) {
  // Both callbacks lead into the same before and afterChange path as setState. The event kind is
  // dropped: any sample counts as pointer activity.
  remoteScreen_ = new farhand::RemoteScreenView(
      session, false, farhand::LocalControlRegions(), [this](QSizeF size) { videoSizeChanged(size); },
      [this](const farhand::RemotePointerSample &sample, farhand::PointerEventKind) { pointerSampled(sample); },
      stage_);
  remoteScreen_->setObjectName("remoteScreen");
  // The picture itself, which states whether it shows one (the widget tree's "picture").
  remoteScreen_->screen().setObjectName("remotePicture");
  // The remote screen reports samples only over the picture; the letterbox bars above a wide
  // picture can cover the whole reveal band, so moves anywhere on the stage count too.
  remoteScreen_->screen().installEventFilter(this);
  remoteScreen_->setAccessibleName("Remote screen");
}

void RemoteSessionView::makeOverlayCards() {
  // The waiting card keeps only its first sentence: the permission advice has no counterpart here.
  waitingCard_ = new StageOverlayCard("Connected — waiting for video…",
                                      "The other computer is starting its screen capture.", true, stage_);
  waitingCard_->setObjectName("waitingCard");
  waitingCard_->setAccessibleName("Waiting for video");
  SessionStage::setLocalControlRegion(*waitingCard_, true);
  reconnectingCard_ = new StageOverlayCard("Reconnecting…", recoveringMessage, true, stage_);
  reconnectingCard_->setObjectName("reconnectingCard");
  reconnectingCard_->setAccessibleName("Reconnecting");
  SessionStage::setLocalControlRegion(*reconnectingCard_, false);
  // The card starts hidden with its fade and motion at 0. Settling runs applyLayers, which hides a
  // faded card and lets the waiting card return.
  reconnectingCard_->hide();
  reconnectingFade_ = new TolvaneFade(*reconnectingCard_, 0.0);
  reconnectingMotion_ = new StageMotion(clock_, false, this);
  connect(reconnectingMotion_, &StageMotion::valueChanged, this, [this](qreal shown) {
    reconnectingFade_->setOpacity(shown);
  });
  connect(reconnectingMotion_, &StageMotion::settled, this, [this] { applyLayers(); });
}

void RemoteSessionView::makeToolbar() {
  toolbar_ = new SessionToolbar(actions_, stage_);
  // Lets eventFilter see the pointer enter and leave, which keeps the toolbar pinned while it is
  // hovered.
  toolbar_->installEventFilter(this);
  // The fade draws through an opacity effect only while the toolbar is not fully shown, so a
  // resting toolbar draws directly.
  toolbarFade_ = new TolvaneFade(*toolbar_);
  toolbarMotion_ = new StageMotion(clock_, true, this);
  connect(toolbarMotion_, &StageMotion::valueChanged, this, [this](qreal shown) { toolbarMoved(shown); });
  // revealed_ is checked too, so a toolbar called back in the meantime is not hidden by the end of
  // an earlier fade.
  connect(toolbarMotion_, &StageMotion::settled, this, [this](bool on) {
    if (!on && !revealed_) toolbar_->hide();
  });

  cornerButton_ = new SessionCornerButton(
      "chevron.down",
      QString("Bring back the toolbar. It shows again when the pointer is near the top (%1).")
          .arg(SessionShortcuts::toolbarText),
      [this] { if (actions_.setToolbarHidden) actions_.setToolbarHidden(false); }, stage_);
  cornerButton_->setObjectName("showToolbarButton");
  cornerButton_->setAccessibleName("Show toolbar");
  SessionStage::setLocalControlRegion(*cornerButton_, false);
  cornerButton_->hide();
  cornerFade_ = new TolvaneFade(*cornerButton_, 0.0);
  cornerMotion_ = new StageMotion(clock_, false, this);
  connect(cornerMotion_, &StageMotion::valueChanged, this, [this](qreal shown) { cornerFade_->setOpacity(shown); });
  connect(cornerMotion_, &StageMotion::settled, this, [this] { applyLayers(); });
}

void RemoteSessionView::addShortcuts() {
  const auto shortcut = [this](const QKeySequence &keys, const char *name, std::function<void()> action) {
    auto *item = new QShortcut(keys, this);
    item->setObjectName(name);
    // With the window context the shortcut works wherever in the active window the keyboard focus
    // is.
    item->setContext(Qt::WindowShortcut);
    connect(item, &QShortcut::activated, this, [action = std::move(action)] { action(); });
  };
  shortcut(SessionShortcuts::keyboardCapture(), "keyboardCaptureShortcut", [this] {
    if (actions_.toggleKeyboardCapture) actions_.toggleKeyboardCapture();
  });
  // Asks for the opposite of the last state received. state_ itself changes only when the owner
  // answers with setState.
  shortcut(SessionShortcuts::toolbar(), "toolbarShortcut", [this] {
    if (actions_.setToolbarHidden) actions_.setToolbarHidden(!state_.toolbarHidden);
  });
  shortcut(SessionShortcuts::endSession(), "endSessionShortcut", [this] {
    if (actions_.endSession) actions_.endSession();
  });
}

RemoteSessionView::~RemoteSessionView() = default;

// The snapshot has to be taken before state_ is replaced, or afterChange would find no difference
// and the toolbar would not react.
void RemoteSessionView::setState(const SessionStageState &state) {
  const Before was = before();
  state_ = state;
  if (remoteScreen_) remoteScreen_->setCapturingKeyboard(state.keyboardCaptureActive);
  afterChange(was);
}

// The signal goes out last, when the toolbar and layers already match the new size.
void RemoteSessionView::videoSizeChanged(QSizeF size) {
  const Before was = before();
  videoSize_ = size;
  afterChange(was);
  emit videoSizeReported(size);
}

void RemoteSessionView::pointerSampled(const farhand::RemotePointerSample &sample) {
  lastPointer_ = sample;
  pointerAt(sample.viewPoint);
}

void RemoteSessionView::pointerAt(QPointF point) {
  const Before was = before();
  // The same move can arrive both as a sample and through eventFilter. Only a changed position
  // restarts the hide delay, so a pointer at rest lets the toolbar go.
  const bool moved = !lastPoint_ || lastPoint_->x() != point.x() || lastPoint_->y() != point.y();
  lastPoint_ = point;
  const bool nearTop = point.y() < revealBand;
  if (nearTop != pointerNearTop_) pointerNearTop_ = nearTop;
  afterChange(was);
  if (moved) showToolbar();
}

// The order of the tests is the rule. A missing video size or a reconnecting session keeps the
// toolbar up even when the user hid it. After that the hidden setting wins over pointer and hover:
// with a 1920 by 1080 picture, toolbarHidden set and the pointer at the top, the result is false.
bool RemoteSessionView::isToolbarPinned() const {
  // Written as a negated comparison so that zero, negative and NaN sizes all count as no video.
  if (!(videoSize_.width() > 0)) return true;
  if (!(videoSize_.height() > 0)) return true;
  if (state_.hasCoordinator && state_.reconnecting) return true;
  if (state_.toolbarHidden) return false;
  if (pointerNearTop_) return true;
  return hoveringToolbar_;
}

// Gaining a pin reveals the toolbar at once, losing it only starts the delay. Hiding by the
// setting skips the delay unless something still pins the toolbar. If it is hidden during a
// reconnect, it stays until the reconnect ends, which removes the pin and starts the delay.
void RemoteSessionView::afterChange(Before was) {
  const bool pinned = isToolbarPinned();
  if (pinned != was.pinned) {
    if (pinned)
      setRevealed(true);
    else
      scheduleHide();
  }
  if (state_.toolbarHidden != was.hidden) {
    if (state_.toolbarHidden) {
      if (!isToolbarPinned()) setRevealed(false);
    } else {
      showToolbar();
    }
  }
  applyLayers();
}

void RemoteSessionView::showToolbar() {
  if (state_.toolbarHidden) return;
  if (!revealed_) setRevealed(true);
  scheduleHide();
}

void RemoteSessionView::scheduleHide() {
  // Earlier timers are not cancelled but outdated: if calls give generations 5 and 6, the timer
  // for 5 finds 6 and does nothing. A timer that finds the toolbar pinned also does nothing, since
  // losing the pin schedules a new one.
  const unsigned long long generation = ++hideGeneration_;
  clock_.after(TolvaneMotion::toolbarHideDelaySeconds, this, [this, generation] {
    if (generation == hideGeneration_ && !isToolbarPinned()) setRevealed(false);
  });
}

void RemoteSessionView::setRevealed(bool revealed) {
  if (revealed_ == revealed) return;
  // Stored before the motion starts, so handlers it calls already see the new value.
  revealed_ = revealed;
  // Not yet on screen: nothing to watch move.
  if (isVisible())
    toolbarMotion_->moveTo(revealed, TolvaneMotion::toolbarReveal);
  else
    toolbarMotion_->jumpTo(revealed);
  applyLayers();
}

qreal RemoteSessionView::toolbarShown() const { return toolbarMotion_->value(); }

qreal RemoteSessionView::reconnectingCardShown() const { return reconnectingMotion_->value(); }

qreal RemoteSessionView::cornerButtonShown() const { return cornerMotion_->value(); }

// Opacity and position follow the same value: layoutLayers lifts the toolbar as it fades.
void RemoteSessionView::toolbarMoved(qreal shown) {
  toolbarFade_->setOpacity(shown);
  layoutLayers();
}

void RemoteSessionView::fadeLayers() {
  const auto fade = [this](StageMotion &motion, bool on, TolvaneMotion::Curve curve) {
    // Not yet on screen: nothing to watch fade.
    if (isVisible())
      motion.moveTo(on, curve);
    else if (motion.isOn() != on || motion.value() != (on ? 1.0 : 0.0))
      motion.jumpTo(on);
  };
  fade(*reconnectingMotion_, state_.hasCoordinator && state_.reconnecting, TolvaneMotion::standard);
  fade(*cornerMotion_, state_.toolbarHidden && !revealed_, TolvaneMotion::toolbarReveal);
}

// fadeLayers runs before the visibility tests because they read the motions' values, which it may
// just have changed by a jump.
void RemoteSessionView::applyLayers() {
  if (remoteScreen_) remoteScreen_->setVisible(state_.hasCoordinator);
  fadeLayers();
  // A card or button that is leaving stops being a local control at once and is hidden once faded.
  const bool reconnecting = state_.hasCoordinator && state_.reconnecting;
  // The text is left alone once reconnecting ends, so it does not change while the card fades out.
  if (reconnecting) {
    reconnectingCard_->messageLabel()->setText(
        QString::fromUtf8(state_.peerAway ? farhand::ConnectFailureSentences::peerAwaySentence : recoveringMessage));
  }
  SessionStage::setLocalControlRegion(*reconnectingCard_, reconnecting);
  const bool reconnectingShows = reconnecting || reconnectingMotion_->value() > 0.0;
  reconnectingCard_->setVisible(reconnectingShows);
  // One card at a time: unlike a stage that shows the waiting card and the reconnecting card each
  // on its own condition (both sit in the centre, one drawn over the other), the waiting card gives
  // way while the reconnecting card shows, fading out included, and comes back once it is gone.
  const bool noVideoSize = !(videoSize_.width() > 0) || !(videoSize_.height() > 0);
  waitingCard_->setVisible(noVideoSize && !reconnectingShows);
  captureFrame_->setVisible(state_.keyboardCaptureActive);
  toolbar_->setValues(state_, videoSize_, lastPointer_);
  // A toolbar told to hide leaves the view's input alone at once: no longer a local control and no
  // longer taking the pointer while it fades; once faded out it is hidden.
  SessionStage::setLocalControlRegion(*toolbar_, revealed_);
  toolbar_->setAttribute(Qt::WA_TransparentForMouseEvents, !revealed_);
  toolbar_->setVisible(revealed_ || toolbarMotion_->value() > 0.0);
  const bool corner = state_.toolbarHidden && !revealed_;
  SessionStage::setLocalControlRegion(*cornerButton_, corner);
  cornerButton_->setAttribute(Qt::WA_TransparentForMouseEvents, !corner);
  cornerButton_->setVisible(corner || cornerMotion_->value() > 0.0);
  layoutLayers();
}

// Places every layer from the current sizes and the toolbar's motion. The stage comes first, as
// all other positions are taken from its rectangle.
void RemoteSessionView::layoutLayers() {
  stage_->setGeometry(rect());
  const QRect area = stage_->rect();
  if (remoteScreen_) remoteScreen_->setGeometry(area);
  captureFrame_->setGeometry(area);
  for (StageOverlayCard *card : {waitingCard_, reconnectingCard_}) {
    // As wide as the card likes within the stage, as tall as its wrapped message needs there.
    const QSize size = TolvaneFit::sizeWithin(*card, area.size());
    card->setGeometry(QRect(area.center() - QPoint(size.width() / 2, size.height() / 2), size));
  }
  const QSize paletteSize = palette_->sizeHint();
  // QRect::bottomRight is the last pixel inside, hence the - 1. In an area of 800 by 600 a palette
  // of 72 by 72 starts at (799 - 71, 599 - 71) = (728, 528) and ends flush with the corner.
  palette_->setGeometry(QRect(area.bottomRight() - QPoint(paletteSize.width() - 1, paletteSize.height() - 1), paletteSize));
  const int toolbarRoom = area.width() - 2 * TolvaneSpace::m;
  // The toolbar is told its room before its hint is read, so that the hint can take it into
  // account.
  toolbar_->setAvailableWidth(toolbarRoom);
  // It grows with its contents only up to the stage's width less the margins.
  const QSize toolbarHint = toolbar_->sizeHint();
  // A stage narrower than the two margins makes toolbarRoom negative; the width is then 0 instead.
  const QSize toolbarSize(std::min(toolbarHint.width(), std::max(toolbarRoom, 0)), toolbarHint.height());
  // Faded out, the toolbar sits TolvaneSpace::xl higher than in place.
  const int lift = static_cast<int>(std::lround(TolvaneSpace::xl * (1.0 - toolbarMotion_->value())));
  toolbar_->setGeometry(
      QRect(QPoint(area.center().x() - toolbarSize.width() / 2, TolvaneSpace::m - lift), toolbarSize));
  const QSize cornerSize = cornerButton_->sizeHint();
  cornerButton_->setGeometry(
      QRect(QPoint(area.right() - TolvaneSpace::m - cornerSize.width() + 1, TolvaneSpace::m), cornerSize));
  // Later layers on top, as the stage stacks them.
  waitingCard_->raise();
  reconnectingCard_->raise();
  // GesturePalette::widgetBeneath depends on this order: layers raised before the palette can
  // receive the events it hands on, layers raised after it cannot.
  palette_->raise();
  captureFrame_->raise();
  toolbar_->raise();
  cornerButton_->raise();
}

// Called by the stage with the full list, which replaces the previous one. The copy is kept even
// when there is no remote screen to tell.
void RemoteSessionView::regionsChanged(const QList<QRectF> &regions) {
  localControlRegions_ = regions;
  if (remoteScreen_) remoteScreen_->setLocalControlRegions(farhand::LocalControlRegions(
                           std::vector<QRectF>(regions.begin(), regions.end())));
}

void RemoteSessionView::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  layoutLayers();
}

bool RemoteSessionView::eventFilter(QObject *watched, QEvent *event) {
  // This filter only watches, and the event still reaches its widget. The position is mapped to
  // the stage because the reveal band is measured from the stage's top. Moves the palette sends to
  // the picture pass through here as well.
  if (remoteScreen_ && watched == &remoteScreen_->screen() && event->type() == QEvent::MouseMove)
    pointerAt(remoteScreen_->screen().mapTo(stage_, static_cast<QMouseEvent *>(event)->position()));
  if (watched == toolbar_ && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
    const Before was = before();
    hoveringToolbar_ = event->type() == QEvent::Enter;
    afterChange(was);
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace FarHand
