// The floating capsule that holds the session toolbar: its buttons and labels in a row,
// TolvaneSpace::m apart, on the translucent material inside a faint on-stage border, raised by the
// high elevation. Where it floats and when it hides is the session screen's business.
#pragma once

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
};

}  // namespace TolvaneDesign
