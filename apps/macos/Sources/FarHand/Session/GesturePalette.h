// The gesture palette in the stage's bottom-right corner: a round accent button that opens a panel
// with one row per gesture the palette offers (in catalogue order); a row asks for its gesture to
// be sent to the other computer. The button and the open panel are local controls, so clicks on
// them never reach the remote screen. The rest of the palette's rectangle (the margin round the
// button and the panel, room for their shadows) is not: pointer events there are handed on to the
// widget beneath the palette in its parent (the remote screen), a press's moves and release to the
// widget that got the press.
//
// Opening and closing is animated (TolvaneMotion::standard, on the stage's clock): the panel moves
// in from the trailing edge while it fades in, and out to it while it fades out. The toggle's symbol
// and help change at once; the closing panel stays a local control until it is gone.
//
// Main thread. The open state belongs to the stage and starts closed. footprintChanged tells the
// stage the palette's size changed (when the panel starts to open and once it has closed), so it
// places the palette in its corner again.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "FarHandCore/Input/GestureName.h"
#include "FarHandCore/Input/KeyCombo.h"

class QAbstractButton;
class QGraphicsOpacityEffect;

namespace FarHand {

class GestureButton;
class SessionClock;
class StageMotion;

class GesturePalette : public QWidget {
  Q_OBJECT

 public:
  static constexpr int panelWidth = 210;
  static constexpr int buttonDiameter = 40;

  GesturePalette(SessionClock &clock, std::function<void(farhand::GestureName)> sendGesture,
                 QWidget *parent = nullptr);

  bool isExpanded() const { return expanded_; }
  void setExpanded(bool expanded);
  // How far the panel has come in: 1 in place and opaque, 0 gone past the trailing edge.
  qreal panelShown() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  QAbstractButton *toggleButton() const { return toggle_; }
  QWidget *panel() const { return panel_; }
  const QList<GestureButton *> &rows() const { return rows_; }

  // "Sends Alt-F2 on the other computer." (modifiers in the order Control, Alt, Shift, Super,
  // then the key), or "Opens <application> on the other computer." for an application to open.
  static QString help(farhand::GestureName gesture);
  static QString describe(const farhand::KeyCombo &combo);
  // The name of a virtual key code as the help sentences write it; "key N" for one without a name.
  static QString keyName(std::uint16_t keycode);

 signals:
  void expandedChanged(bool expanded);
  void footprintChanged();

 protected:
  bool event(QEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  void toggleExpanded() { setExpanded(!expanded_); }
  void panelMoved(qreal shown);
  void layoutChildren();
  bool panelPresent() const;
  // Hands a pointer event that reached the palette's own area on to the widget beneath; false for
  // other events and where nothing but the parent lies beneath.
  bool passThrough(QEvent *event);
  QWidget *widgetBeneath(const QPointF &globalPosition) const;

  bool expanded_ = false;
  StageMotion *motion_;
  // Holds the panel while it moves: the fade is an effect on the holder (the panel's own is its
  // shadow), and the holder's rectangle clips the panel at the trailing edge.
  QWidget *panelHolder_;
  QGraphicsOpacityEffect *panelOpacity_;
  QWidget *panel_;
  QAbstractButton *toggle_;
  QList<GestureButton *> rows_;
  // The widget that got the press handed on, until its buttons are all up.
  QPointer<QWidget> passTarget_;
};

}  // namespace FarHand
