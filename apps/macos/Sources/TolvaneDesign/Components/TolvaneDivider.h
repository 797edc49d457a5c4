// A 1 pt line in the border colour, as wide as its place: separates rows.
#pragma once

#include <QWidget>

namespace TolvaneDesign {

class TolvaneDivider : public QWidget {
  Q_OBJECT

 public:
  explicit TolvaneDivider(QWidget *parent = nullptr);

  QSize sizeHint() const override { return {0, 1}; }

 protected:
  void paintEvent(QPaintEvent *event) override;
};

}  // namespace TolvaneDesign
