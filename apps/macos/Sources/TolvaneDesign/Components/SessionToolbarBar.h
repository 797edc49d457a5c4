// The floating capsule that holds the session toolbar: its buttons and labels in a row,
// TolvaneSpace::m apart, on the translucent material inside a faint on-stage border, raised by the
// high elevation. Where it floats and when it hides is the session screen's business.
//
// The capsule floats over the remote picture, so it is painted again with every new picture under
// it. Its antialiased shape is drawn once into a picture of its own (again when its size, its scale
// or the colours of the appearance change) and each paint blends that picture in one pass, the same
// pixels as drawing the shape there. Main thread.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

class QHBoxLayout;

namespace TolvaneDesign {

class SessionToolbarBar : public QWidget {
  Q_OBJECT

 public:
  explicit SessionToolbarBar(QWidget *parent = nullptr);

  void addWidget(QWidget *widget);
  QHBoxLayout *contentLayout() const { return row_; }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QHBoxLayout *row_;
  // The capsule's fill and border as drawn for `faceFill_` and `faceBorder_` at the face's size.
  QImage face_;
  QColor faceFill_;
  QColor faceBorder_;
};

}  // namespace TolvaneDesign
