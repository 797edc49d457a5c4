// One line of text that never wraps: when its place is narrower than the text, the text is set
// smaller, down to `minimumScale` of its size; below that it is cut at the trailing edge. Its height
// stays the natural height of the full-size text.
#pragma once

#include "TolvaneDesign/Components/TolvaneLabel.h"

namespace TolvaneDesign {

class TolvaneFittingLabel : public TolvaneLabel {
  Q_OBJECT

 public:
  TolvaneFittingLabel(const QString &text, const QFont &font, TolvaneDynamicColor color, qreal minimumScale,
                      QWidget *parent = nullptr);

  void setFittingText(const QString &text);
  // The size the text is set at now, as a share of the full size.
  qreal currentScale() const { return scale_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  void fit();

  QFont fullFont_;
  qreal minimumScale_;
  qreal scale_ = 1.0;
};

}  // namespace TolvaneDesign
