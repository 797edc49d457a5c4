// A small indeterminate progress indicator: an arc turning once a second in one colour token. It
// turns only while visible.
#pragma once

#include <QWidget>

#include "TolvaneDesign/Tokens/TolvaneDynamicColor.h"

class QVariantAnimation;

namespace TolvaneDesign {

class TolvaneSpinner : public QWidget {
  Q_OBJECT

 public:
  explicit TolvaneSpinner(TolvaneDynamicColor color, int diameter = 16, QWidget *parent = nullptr);

  bool isSpinning() const;

  QSize sizeHint() const override { return {diameter_, diameter_}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

 private:
  TolvaneDynamicColor color_;
  int diameter_;
  QVariantAnimation *turn_;
  qreal angle_ = 0;
};

}  // namespace TolvaneDesign
