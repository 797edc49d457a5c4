// The gesture palette in the stage's bottom-right corner: a round accent button that opens a panel
// with one row per gesture the palette offers (in catalogue order); a row asks for its gesture to
// be sent to the other computer. The button and the open panel are local controls, so clicks on
// them never reach the remote screen.
//
// Main thread. The open state belongs to the stage and starts closed.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

#include "FarHandCore/Input/GestureName.h"
#include "FarHandCore/Input/KeyCombo.h"

class QAbstractButton;

namespace FarHand {

class GestureButton;

class GesturePalette : public QWidget {
  Q_OBJECT

 public:
  static constexpr int panelWidth = 210;
  static constexpr int buttonDiameter = 40;

  explicit GesturePalette(std::function<void(farhand::GestureName)> sendGesture, QWidget *parent = nullptr);

  bool isExpanded() const { return expanded_; }
  void setExpanded(bool expanded);

  QAbstractButton *toggleButton() const { return toggle_; }
  QWidget *panel() const { return panel_; }
  const QList<GestureButton *> &rows() const { return rows_; }

  // "Opens Launchpad.app on the other computer." or "Sends Control-Alt-Up Arrow on the other
  // computer." (modifiers in the order fn, Control, Alt, Shift, Super, then the key).
  static QString help(farhand::GestureName gesture);
  static QString describe(const farhand::KeyCombo &combo);
  // The name of a virtual key code as the help sentences write it; "key N" for one without a name.
  static QString keyName(std::uint16_t keycode);

 signals:
  void expandedChanged(bool expanded);

 private:
  void toggleExpanded() { setExpanded(!expanded_); }

  bool expanded_ = false;
  QWidget *panel_;
  QAbstractButton *toggle_;
  QList<GestureButton *> rows_;
};

}  // namespace FarHand
