// The control of TolvaneDetails: a chevron (pointing right when collapsed, turning down with
// TolvaneMotion::standard when expanded) and a short caption, both in the tertiary text colour.
// Checkable: a click or Space flips it. Assistive technologies read "Show details" or "Hide details";
// the visible caption stays the caller's.
#pragma once

#include <QAbstractButton>

namespace TolvaneDesign {

class TolvaneTransition;

class TolvaneDisclosureButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit TolvaneDisclosureButton(const QString &label, QWidget *parent = nullptr);

  // The chevron's turn as drawn now, in radians clockwise (π/2 when fully expanded).
  qreal currentRotation() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent *event) override;
  void checkStateSet() override;
  void nextCheckState() override;

 private:
  void follow();

  TolvaneTransition *turn_;
};

}  // namespace TolvaneDesign
