#include "FarHand/Session/GesturePalette.h"

#include <QAbstractButton>
#include <QPainter>
#include <QVBoxLayout>
#include <filesystem>

#include "FarHand/Session/GestureButton.h"
#include "FarHandCore/Input/GestureCatalog.h"
#include "FarHandCore/Input/VirtualKey.h"
#include "TolvaneDesign/Components/SessionStage.h"
#include "TolvaneDesign/Components/TolvaneShape.h"
#include "TolvaneDesign/Components/TolvaneSymbol.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneElevation.h"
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
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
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
  void setExpanded(bool expanded) {
    expanded_ = expanded;
    setToolTip(expanded ? "Hide the gesture palette"
                        : "Gesture palette — Mission Control, Spotlight, Launchpad and more, performed on the other "
                          "computer");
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
  bool hitButton(const QPoint &position) const override {
    const QPointF centre = QRectF(rect()).center();
    const QPointF offset = QPointF(position) - centre;
    return offset.x() * offset.x() + offset.y() * offset.y() <= width() * width() / 4.0;
  }

 private:
  bool expanded_ = false;
};

}  // namespace

GesturePalette::GesturePalette(std::function<void(farhand::GestureName)> sendGesture, QWidget *parent)
    : QWidget(parent) {
  setObjectName("gesturePalette");
  setAccessibleName("Gesture palette");
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(TolvaneSpace::l, TolvaneSpace::l, TolvaneSpace::l, TolvaneSpace::l);
  column->setSpacing(TolvaneSpace::s);

  panel_ = new PalettePanel(this);
  panel_->setObjectName("gesturePanel");
  panel_->setAccessibleName("Gestures");
  panel_->setFixedWidth(panelWidth);
  auto *rowsLayout = new QVBoxLayout(panel_);
  const int inset = TolvaneSpace::s - 2;
  rowsLayout->setContentsMargins(inset, inset, inset, inset);
  rowsLayout->setSpacing(TolvaneSpace::xxs);
  for (farhand::GestureName gesture : farhand::GestureCatalog::palette) {
    auto *row = new GestureButton(gesture, [sendGesture, gesture] { if (sendGesture) sendGesture(gesture); }, panel_);
    rowsLayout->addWidget(row);
    rows_.append(row);
  }
  tolvaneElevation(*panel_, TolvaneElevation::high);
  SessionStage::setLocalControlRegion(*panel_, true);
  panel_->hide();
  column->addWidget(panel_, 0, Qt::AlignRight);

  auto *toggle = new PaletteToggle(this);
  toggle->setObjectName("gesturePaletteButton");
  toggle->setAccessibleName("Gesture palette");
  toggle->setExpanded(false);
  tolvaneElevation(*toggle, TolvaneElevation::high);
  SessionStage::setLocalControlRegion(*toggle, true);
  connect(toggle, &QAbstractButton::clicked, this, [this] { toggleExpanded(); });
  toggle_ = toggle;
  column->addWidget(toggle_, 0, Qt::AlignRight);
  // The palette's own rectangle is not a local control: only its button and panel are, so the
  // padding around them still reaches the remote screen.
  setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

void GesturePalette::setExpanded(bool expanded) {
  if (expanded == expanded_) return;
  expanded_ = expanded;
  static_cast<PaletteToggle *>(toggle_)->setExpanded(expanded);
  panel_->setVisible(expanded);
  adjustSize();
  emit expandedChanged(expanded);
}

QString GesturePalette::keyName(std::uint16_t keycode) {
  using farhand::VirtualKey;
  switch (keycode) {
    case VirtualKey::space: return "Space";
    case VirtualKey::tab: return "Tab";
    case VirtualKey::escape: return "Escape";
    case VirtualKey::q: return "Q";
    case VirtualKey::four: return "4";
    case VirtualKey::f11: return "F11";
    case VirtualKey::upArrow: return "Up Arrow";
    case VirtualKey::downArrow: return "Down Arrow";
    default: return QString("key %1").arg(keycode);
  }
}

QString GesturePalette::describe(const farhand::KeyCombo &combo) {
  using farhand::KeyModifiers;
  QStringList words;
  // Command reaches a host of this platform as Super and Option as Alt: the words say what is sent.
  if (combo.modifiers.contains(KeyModifiers::function)) words << "fn";
  if (combo.modifiers.contains(KeyModifiers::control)) words << "Control";
  if (combo.modifiers.contains(KeyModifiers::option)) words << "Alt";
  if (combo.modifiers.contains(KeyModifiers::shift)) words << "Shift";
  if (combo.modifiers.contains(KeyModifiers::command)) words << "Super";
  words << keyName(combo.keycode);
  return words.join('-');
}

QString GesturePalette::help(farhand::GestureName gesture) {
  const farhand::GestureAction action = farhand::GestureCatalog::action(gesture);
  if (const auto *launch = std::get_if<farhand::GestureAction::LaunchApplication>(&action.value))
    return QString("Opens %1 on the other computer.")
        .arg(QString::fromStdString(std::filesystem::path(launch->path).filename().string()));
  return QString("Sends %1 on the other computer.").arg(describe(std::get<farhand::KeyCombo>(action.value)));
}

}  // namespace FarHand
