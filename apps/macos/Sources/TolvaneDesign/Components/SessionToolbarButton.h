// One button of the session toolbar: a symbol and a short title on a capsule, never wrapped or cut
// (the toolbar grows instead).
//
// Active (a toggle that is on, such as keyboard capture): on-accent text on an accent capsule, hovered
// or not, whatever the tone. Otherwise the critical tone draws critical text (Disconnect) and every
// other tone primary text, on a clear capsule that turns muted at once while the pointer is over it.
// Changes of the active flag ease with TolvaneMotion::quick. The capsule is the hit area; the help
// text is the tooltip.
#pragma once

#include <QAbstractButton>
#include <functional>

#include "TolvaneDesign/Tokens/TolvaneTone.h"

namespace TolvaneDesign {

class TolvaneTransition;

class SessionToolbarButton : public QAbstractButton {
  Q_OBJECT

 public:
  SessionToolbarButton(const QString &title, const QString &symbol, bool isActive, TolvaneTone tone,
                       const QString &help, std::function<void()> action, QWidget *parent = nullptr);

  bool isActive() const { return active_; }
  void setActive(bool active);
  TolvaneTone tone() const { return tone_; }
  bool isHovering() const { return hovering_; }

  // The text and symbol colour for a state, and the capsule's fill.
  static TolvaneDynamicColor foreground(bool isActive, TolvaneTone tone);
  static TolvaneDynamicColor fill(bool isActive, bool hovering);
  // As drawn now (blending while the active flag eases).
  QColor currentForeground() const;
  QColor currentFill() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;
  bool hitButton(const QPoint &position) const override;

 private:
  QString symbol_;
  bool active_;
  TolvaneTone tone_;
  bool hovering_ = false;
  TolvaneTransition *activation_;
};

}  // namespace TolvaneDesign
