// The row at the foot of a prompt: one leading widget (a countdown pill, say) and the buttons at
// the trailing end. On one line when everything fits at its preferred width with at least the gap
// between the leading widget and the buttons; otherwise the leading widget takes a line of its own
// and the buttons stay together on the next line at the trailing end. Nothing is ever squeezed
// below its preferred width, so a narrow panel gets the two lines and their height (height for
// width) instead of cut text.
//
// Main thread, like every layout. The layout owns its items; the widgets belong to the layout's
// parent widget as usual.
#pragma once

#include <QLayout>
#include <QList>

namespace TolvaneDesign {

class TolvaneButtonRowLayout : public QLayout {
  Q_OBJECT

 public:
  // `spacing` lies between the buttons and between the two lines; `gap` is the least room between
  // the leading widget and the first button on one line.
  TolvaneButtonRowLayout(int spacing, int gap);
  ~TolvaneButtonRowLayout() override;

  void setLeading(QWidget *widget);
  void addTrailing(QWidget *widget);

  void addItem(QLayoutItem *item) override;
  QLayoutItem *itemAt(int index) const override;
  QLayoutItem *takeAt(int index) override;
  int count() const override;

  QSize sizeHint() const override;
  QSize minimumSize() const override;
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  void setGeometry(const QRect &rect) override;

 private:
  struct Measure {
    QSize leading{0, 0};
    QSize trailing{0, 0};  // the buttons together, spacing included
  };
  Measure measure() const;
  bool fitsOneLine(const Measure &measured, int width) const;
  int linesHeight(const Measure &measured, int width) const;

  QLayoutItem *leading_ = nullptr;
  QList<QLayoutItem *> trailing_;
  int gap_;
};

}  // namespace TolvaneDesign
