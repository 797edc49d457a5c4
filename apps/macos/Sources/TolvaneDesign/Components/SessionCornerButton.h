// The small round button in a corner of the stage that brings back a hidden toolbar: a 28 pt circle
// of translucent material with a symbol. At rest it is drawn at opacity 0.55 with the low shadow and a
// faint border; while the pointer is over it, it eases (TolvaneMotion::quick) to full opacity, the
// high shadow and a stronger border. The circle is the hit area; the help text is the tooltip.
#pragma once

#include <QAbstractButton>
#include <functional>

#include "TolvaneDesign/Tokens/TolvaneShadow.h"

namespace TolvaneDesign {

class TolvaneTransition;

class SessionCornerButton : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int diameter = 28;

  SessionCornerButton(const QString &symbol, const QString &help, std::function<void()> action,
                      QWidget *parent = nullptr);

  bool isHovering() const { return hovering_; }
  // The look as drawn now.
  qreal currentOpacity() const;
  qreal currentBorderOpacity() const;
  TolvaneShadow currentShadow() const;

  QSize sizeHint() const override { return {diameter, diameter}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;
  bool hitButton(const QPoint &position) const override;

 private:
  void setHovering(bool hovering);
  void applyShadow();

  QString symbol_;
  bool hovering_ = false;
  TolvaneTransition *hover_;
};

}  // namespace TolvaneDesign
