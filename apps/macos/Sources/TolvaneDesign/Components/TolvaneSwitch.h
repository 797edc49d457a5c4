// An on/off switch tinted in the accent colour: a rounded track with a knob that slides with
// TolvaneMotion::quick. A checkable button: click or Space flips it and toggled() reports it.
#pragma once

#include <QAbstractButton>

namespace TolvaneDesign {

class TolvaneTransition;

class TolvaneSwitch : public QAbstractButton {
  Q_OBJECT

 public:
  explicit TolvaneSwitch(QWidget *parent = nullptr);

  // The track as drawn now (accent when on, the strong border colour when off).
  QColor currentTrackColor() const;

  QSize sizeHint() const override { return {32, 18}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent *event) override;
  void checkStateSet() override;
  void nextCheckState() override;

 private:
  TolvaneTransition *slide_;
};

}  // namespace TolvaneDesign
