/*
 * Builds the palette's button and sliding panel, animates them, and passes on pointer events that
 * hit neither. A click on the toggle goes through setExpanded, which grows the widget before the
 * panel starts to move. Steps of the motion come back through panelMoved, and once it settles
 * closed the holder is hidden and the widget shrinks. The size therefore depends on expanded_ and
 * the motion's value together, by way of panelPresent. Events on the margin go through
 * passThrough, which keeps a press's target in passTarget_ for the moves and release that follow.
 */
#include "FarHand/Session/GesturePalette.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>

#include "FarHand/Session/GestureButton.h"
#include "FarHand/Session/StageMotion.h"
#include "FarHandCore/Input/GestureCatalog.h"
#include "FarHandCore/Input/VirtualKey.h"
#include "TolvaneDesign/Components/SessionStage.h"
#include "TolvaneDesign/Components/TolvaneShape.h"
#include "TolvaneDesign/Components/TolvaneSymbol.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneElevation.h"
#include "TolvaneDesign/Tokens/TolvaneMotion.h"
#include "TolvaneDesign/Tokens/TolvaneRadius.h"
#include "TolvaneDesign/Tokens/TolvaneSpace.h"

namespace FarHand {

using namespace TolvaneDesign;

namespace {

// The panel of rows: translucent surface, faint on-stage border, large radius.
class PalettePanel : public QWidget {
 public:
  explicit PalettePanel(QWidget *parent) : QWidget(parent) {}

 protected:
  // The panel is a local control to its rounded edge: a press between its rows stays here.
  void mousePressEvent(QMouseEvent *event) override { event->accept(); }
  // Qt offers a mouse or wheel event that a widget ignores to its parent. Here that is the holder,
  // whose events are handed on, so without accept() a release or scroll between the rows would
  // reach the widget beneath.
  void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
  void mouseDoubleClickEvent(QMouseEvent *event) override { event->accept(); }
  void wheelEvent(QWheelEvent *event) override { event->accept(); }

  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset keeps the whole one pixel stroke inside the widget; drawn on the edge
    // itself, half of it would be cut off.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = TolvaneColor::surface.resolve(*this);
    fill.setAlphaF(0.92);
    painter.setBrush(fill);
    painter.setPen(QPen(TolvaneColor::onStage.withOpacity(0.12).resolve(*this), 1));
    painter.drawRoundedRect(box, TolvaneRadius::large, TolvaneRadius::large);
  }
};

// The round accent button that opens and closes the panel.
class PaletteToggle : public QAbstractButton {
 public:
  explicit PaletteToggle(QWidget *parent) : QAbstractButton(parent) {
    setFixedSize(GesturePalette::buttonDiameter, GesturePalette::buttonDiameter);
    setCursor(Qt::ArrowCursor);
  }
  // Changes only the button's symbol and tooltip. The panel is opened and closed by
  // GesturePalette::setExpanded, which calls this.
  void setExpanded(bool expanded) {
    expanded_ = expanded;
    setToolTip(expanded ? "Hide the gesture palette"
                        : "Gesture palette — Overview, Run a Command, Show Applications and more, performed on the "
                          "other computer");
    update();
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(TolvaneColor::accent.resolve(*this));
    painter.drawEllipse(QRectF(rect()));
    TolvaneSymbol::paint(painter, QRectF(rect()).adjusted(12, 12, -12, -12), expanded_ ? "xmark" : "hand.tap.fill",
                         TolvaneColor::onAccent.resolve(*this));
  }
  // A click counts only inside the circle. At the fixed size of 40 the centre is (20, 20) and the
  // limit 400: (6, 6) gives 196 + 196 = 392 and hits, (2, 2) gives 648 and misses. QAbstractButton
  // ignores a missed press, so it goes up to the palette and is handed on.
  bool hitButton(const QPoint &position) const override {
    const QPointF centre = QRectF(rect()).center();
    const QPointF offset = QPointF(position) - centre;
    return offset.x() * offset.x() + offset.y() * offset.y() <= width() * width() / 4.0;
  }

 private:
  bool expanded_ = false;
};

}  // namespace

// The child widgets and the motion are owned through their Qt parents. The motion starts at its
// closed end to match expanded_. Holder, panel and toggle must all exist before the palette is
// resized, because layoutChildren uses them unchecked.
GesturePalette::GesturePalette(SessionClock &clock, std::function<void(farhand::GestureName)> sendGesture,
                               QWidget *parent)
    : QWidget(parent), motion_(new StageMotion(clock, false, this)) {
  setObjectName("gesturePalette");
  setAccessibleName("Gesture palette");

  // Pointer moves over the margin are handed on too, so the remote pointer follows there.
  setMouseTracking(true);
  panelHolder_ = new QWidget(this);
  panelHolder_->setMouseTracking(true);
  // The holder covers the palette above the button, so events there arrive at it first; the filter
  // sends them through the same passThrough.
  panelHolder_->installEventFilter(this);
  panelHolder_->setObjectName("gesturePanelHolder");
  panelHolder_->setAccessibleName("Gestures");
  panelOpacity_ = new QGraphicsOpacityEffect(panelHolder_);
  panelOpacity_->setEnabled(false);
  panelHolder_->setGraphicsEffect(panelOpacity_);
  panel_ = new PalettePanel(panelHolder_);
  panel_->setObjectName("gesturePanel");
  panel_->setAccessibleName("Gestures");
  panel_->setFixedWidth(panelWidth);
  auto *rowsLayout = new QVBoxLayout(panel_);
  const int inset = TolvaneSpace::s - 2;
  rowsLayout->setContentsMargins(inset, inset, inset, inset);
  rowsLayout->setSpacing(TolvaneSpace::xxs);
  for (farhand::GestureName gesture : farhand::GestureCatalog::palette) {
    // Each row keeps its own copy of the callback. An empty one makes the row's action do nothing.
    auto *row = new GestureButton(gesture, [sendGesture, gesture] { if (sendGesture) sendGesture(gesture); }, panel_);
    rowsLayout->addWidget(row);
    rows_.append(row);
  }
  // No layout manages the panel inside the holder, so its size is set by hand once the rows are
  // in. sizeHint relies on this height when the palette is open.
  panel_->resize(panelWidth, panel_->sizeHint().height());
  tolvaneElevation(*panel_, TolvaneElevation::high);
  SessionStage::setLocalControlRegion(*panel_, true);
  panelHolder_->hide();

  auto *toggle = new PaletteToggle(this);
  toggle->setObjectName("gesturePaletteButton");
  toggle->setAccessibleName("Gesture palette");
  toggle->setExpanded(false);
  tolvaneElevation(*toggle, TolvaneElevation::high, TolvaneRadius::pill);
  SessionStage::setLocalControlRegion(*toggle, true);
  connect(toggle, &QAbstractButton::clicked, this, [this] { toggleExpanded(); });
  toggle_ = toggle;

  connect(motion_, &StageMotion::valueChanged, this, [this](qreal shown) { panelMoved(shown); });
  connect(motion_, &StageMotion::settled, this, [this](bool on) {
    // If the palette has been opened again by the time the closed end is reported, the panel has
    // to stay, so expanded_ is checked too.
    if (on || expanded_) return;
    // Closed: the panel is gone and the palette shrinks to its button.
    panelHolder_->hide();
    updateGeometry();
    adjustSize();
    emit footprintChanged();
  });
  // The palette's own rectangle is not a local control: only its button and panel are.
  adjustSize();
}

qreal GesturePalette::panelShown() const { return motion_->value(); }

// expanded_ covers the start of opening, when the value is still 0; the value covers the fade out,
// when expanded_ is already false.
bool GesturePalette::panelPresent() const { return expanded_ || motion_->value() > 0.0; }

QSize GesturePalette::sizeHint() const {
  // Closed, only the button and its margin: the palette's rectangle covers no more of the picture
  // than it must.
  int width = buttonDiameter;
  int height = buttonDiameter;
  // From the top the open height is margin, panel, a gap of TolvaneSpace::s, the button and
  // margin. layoutChildren relies on the same split.
  if (panelPresent()) {
    width = std::max(panelWidth, buttonDiameter);
    height += panel_->height() + TolvaneSpace::s;
  }
  return {width + 2 * TolvaneSpace::l, height + 2 * TolvaneSpace::l};
}

// Repeating the current state emits nothing and leaves the motion alone. Opening announces the
// larger footprint here, while closing keeps the size until the motion settles, so the leaving
// panel still has its room.
void GesturePalette::setExpanded(bool expanded) {
  if (expanded == expanded_) return;
  // Set first, because sizeHint must already count the panel when adjustSize runs below.
  expanded_ = expanded;
  // The header cannot name PaletteToggle, so toggle_ has its base type. The constructor stores a
  // PaletteToggle in it, which is what makes the cast valid.
  static_cast<PaletteToggle *>(toggle_)->setExpanded(expanded);
  if (expanded) {
    panelHolder_->show();
    updateGeometry();
    adjustSize();
    emit footprintChanged();
  }
  if (isVisible())
    motion_->moveTo(expanded, TolvaneMotion::standard);
  else
    motion_->jumpTo(expanded);
  layoutChildren();
  emit expandedChanged(expanded);
}

// The opacity effect is switched off at 1, so the fully open panel draws directly. layoutChildren
// reads the same motion value for the slide.
void GesturePalette::panelMoved(qreal shown) {
  panelOpacity_->setOpacity(shown);
  panelOpacity_->setEnabled(shown < 1.0);
  layoutChildren();
}

bool GesturePalette::event(QEvent *event) {
  if (passThrough(event)) return true;
  return QWidget::event(event);
}

bool GesturePalette::eventFilter(QObject *watched, QEvent *event) {
  if (watched == panelHolder_ && passThrough(event)) return true;
  return QWidget::eventFilter(watched, event);
}

// Returns the innermost child under the point within the topmost suitable sibling below the
// palette, or null without a parent or a suitable sibling. The parent itself is not a candidate.
QWidget *GesturePalette::widgetBeneath(const QPointF &globalPosition) const {
  QWidget *stage = parentWidget();
  if (!stage) return nullptr;
  const QPoint point = stage->mapFromGlobal(globalPosition).toPoint();
  // Qt keeps child widgets in stacking order with the topmost last, so the loop meets the siblings
  // above the palette first and skips them until it finds this.
  const QObjectList &siblings = stage->children();
  bool below = false;
  // From the top of the stacking order down; only what lies under the palette counts.
  for (qsizetype index = siblings.size() - 1; index >= 0; --index) {
    auto *sibling = qobject_cast<QWidget *>(siblings.at(index));
    if (!sibling) continue;
    if (sibling == this) {
      below = true;
      continue;
    }
    if (!below || sibling->isWindow() || sibling->isHidden() ||
        sibling->testAttribute(Qt::WA_TransparentForMouseEvents) || !sibling->geometry().contains(point))
      continue;
    QWidget *child = sibling->childAt(sibling->mapFromParent(point));
    return child ? child : sibling;
  }
  return nullptr;
}

// Sends a copy of the event to the target and reports the original as handled, whatever the
// receiver makes of the copy.
bool GesturePalette::passThrough(QEvent *event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
      auto *mouse = static_cast<QMouseEvent *>(event);
      const QPointF global = mouse->globalPosition();
      const bool starts = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
      QWidget *target = nullptr;
      // A press or double click looks up its target afresh and remembers it, even if it is null.
      // Later moves and releases use the remembered widget wherever the pointer goes. Without one,
      // a move looks up what is under it each time and a release is not handed on.
      if (starts) {
        target = widgetBeneath(global);
        passTarget_ = target;
      } else if (passTarget_) {
        target = passTarget_;
      } else if (event->type() == QEvent::MouseMove) {
        target = widgetBeneath(global);
      }
      if (!target) return false;
      // The local position is translated for the target, while the global one, buttons and
      // modifiers stay as they came. The timestamp is not a constructor argument, so it is copied
      // afterwards.
      QMouseEvent handed(event->type(), target->mapFromGlobal(global), mouse->scenePosition(), global, mouse->button(),
                         mouse->buttons(), mouse->modifiers(), mouse->pointingDevice());
      handed.setTimestamp(mouse->timestamp());
      QCoreApplication::sendEvent(target, &handed);
      // On a release buttons() lists those still down. With left and right held, releasing left
      // keeps the target; releasing right as well drops it.
      if (event->type() == QEvent::MouseButtonRelease && mouse->buttons() == Qt::NoButton) passTarget_ = nullptr;
      event->accept();
      return true;
    }
    case QEvent::Wheel: {
      auto *wheel = static_cast<QWheelEvent *>(event);
      const QPointF global = wheel->globalPosition();
      // A wheel turn during a press goes to the press's widget. The QPointer becomes null if that
      // widget is destroyed, and the lookup takes over.
      QWidget *target = passTarget_ ? passTarget_.data() : widgetBeneath(global);
      if (!target) return false;
      QWheelEvent handed(target->mapFromGlobal(global), global, wheel->pixelDelta(), wheel->angleDelta(),
                         wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source(),
                         wheel->pointingDevice());
      handed.setTimestamp(wheel->timestamp());
      QCoreApplication::sendEvent(target, &handed);
      event->accept();
      return true;
    }
    default:
      return false;
  }
}

void GesturePalette::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  layoutChildren();
}

void GesturePalette::layoutChildren() {
  const int margin = TolvaneSpace::l;
  toggle_->move(width() - margin - buttonDiameter, height() - margin - buttonDiameter);
  // The holder spans the palette above the button (room for the panel's shadow); the panel sits
  // at its trailing side and, out of place, is moved towards the trailing edge by up to its width
  // and the margin, where the holder clips it.
  panelHolder_->setGeometry(0, 0, width(), std::max(0, height() - margin - buttonDiameter));
  // At value 1 the shift is 0. At value 0 it is 210 + margin, which puts the panel's left edge at
  // width - margin - 210 + 210 + margin = width, just outside the holder.
  const int away = static_cast<int>(std::lround((panelWidth + margin) * (1.0 - motion_->value())));
  panel_->move(width() - margin - panelWidth + away, margin);
}

QString GesturePalette::keyName(std::uint16_t keycode) {
  using farhand::VirtualKey;
  switch (keycode) {
    case VirtualKey::command: return "Super";
    case VirtualKey::grave: return "`";
    case VirtualKey::a: return "A";
    case VirtualKey::d: return "D";
    case VirtualKey::l: return "L";
    case VirtualKey::q: return "Q";
    case VirtualKey::four: return "4";
    case VirtualKey::space: return "Space";
    case VirtualKey::tab: return "Tab";
    case VirtualKey::escape: return "Escape";
    case VirtualKey::f2: return "F2";
    case VirtualKey::f4: return "F4";
    case VirtualKey::f11: return "F11";
    case VirtualKey::print: return "Print";
    case VirtualKey::upArrow: return "Up Arrow";
    case VirtualKey::downArrow: return "Down Arrow";
    default: return QString("key %1").arg(keycode);
  }
}

// The order is fixed by the tests below: shift and command with the key four give "Shift-Super-4".
// Without modifiers the key's name stands alone.
QString GesturePalette::describe(const farhand::KeyCombo &combo) {
  using farhand::KeyModifiers;
  QStringList words;
  // Command reaches a host of this platform as Super and Option as Alt: the words say what is sent.
  // The function modifier has no key there, so nothing is sent for it and it is not named.
  if (combo.modifiers.contains(KeyModifiers::control)) words << "Control";
  if (combo.modifiers.contains(KeyModifiers::option)) words << "Alt";
  if (combo.modifiers.contains(KeyModifiers::shift)) words << "Shift";
  if (combo.modifiers.contains(KeyModifiers::command)) words << "Super";
  words << keyName(combo.keycode);
  return words.join('-');
}

QString GesturePalette::help(farhand::GestureName gesture) {
  const farhand::GestureAction action = farhand::GestureCatalog::action(gesture);
  // The application is named by the last part of its path: /opt/tools/Viewer gives "Opens Viewer
  // on the other computer."
  if (const auto *launch = std::get_if<farhand::GestureAction::LaunchApplication>(&action.value))
    return QString("Opens %1 on the other computer.")
        .arg(QString::fromStdString(std::filesystem::path(launch->path).filename().string()));
  // std::get throws std::bad_variant_access for any alternative but KeyCombo, so a new kind of
  // action needs its own branch above.
  return QString("Sends %1 on the other computer.").arg(describe(std::get<farhand::KeyCombo>(action.value)));
}

}  // namespace FarHand
