// The kit's segmented control: a row of equal segments on one capsule track, exactly one chosen.
// The track is the muted surface inside the strong border; the chosen segment is an accent capsule
// with on-accent text, so it stands apart from the others by well over 3:1 in either appearance;
// an unchosen segment under the pointer turns the soft neutral. Text is the callout size, medium,
// elided with "…" (the whole title then in the segment's tooltip) if a segment is too narrow.
//
// Segments are checkable buttons (click, or Space with focus, chooses one; clicked() reports
// it); the control itself changes nothing but the chosen segment: the owner decides what a click
// means and calls setChosen(). Main thread.
#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <vector>

namespace TolvaneDesign {

class TolvaneSegmentedControl : public QWidget {
  Q_OBJECT

 public:
  explicit TolvaneSegmentedControl(QWidget *parent = nullptr);

  // Adds a segment at the end, titled `title`; its index is the number of segments before it.
  QAbstractButton *addSegment(const QString &title);
  QAbstractButton *segment(int index) const { return segments_.at(static_cast<std::size_t>(index)); }
  int count() const { return static_cast<int>(segments_.size()); }

  // Checks the segment at `index` and unchecks every other one.
  void setChosen(int index);
  // The checked segment's index, -1 when none is.
  int chosen() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  std::vector<QAbstractButton *> segments_;
};

}  // namespace TolvaneDesign
