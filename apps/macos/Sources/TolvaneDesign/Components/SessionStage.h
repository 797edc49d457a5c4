// The stage of a remote session: the dark area the remote screen view fills, with floating controls
// (toolbar, corner button, status cards, gesture palette) laid over the picture.
//
// Floating controls mark themselves with setLocalControlRegion(); the stage reports the rectangles of
// all marked, active, visible widgets below it, in its own coordinates (origin top-left, y down, in
// layout points) — the remote screen view fills the stage edge to edge, so they are that view's
// coordinates too. The list is in widget-tree order (depth first, children in their order), with
// overlapping, empty and duplicate rectangles left as they are; the input side drops empty ones.
//
// Lives on the main thread. Geometry, visibility and marker changes below the stage are gathered and
// reported once, after the events that caused them, and only when the list differs from the last one
// reported (rectangles compared exactly): a stage whose controls stay put stays silent while the
// picture redraws.
#pragma once

#include <QList>
#include <QRectF>
#include <QWidget>
#include <functional>

namespace TolvaneDesign {

class SessionStage : public QWidget {
  Q_OBJECT

 public:
  // The name of the stage's coordinate space.
  static constexpr const char *coordinateSpaceName = "tolvane.session.stage";

  explicit SessionStage(QWidget *parent = nullptr);

  // Marks `view` as a local control now (`active`) or not; it may be marked before it is placed on a
  // stage. An inactive marker removes the view's rectangle even though the view stays on screen.
  static void setLocalControlRegion(QWidget &view, bool active);
  static bool isLocalControlRegion(const QWidget &view);

  // The rectangles as they are now.
  QList<QRectF> localControlRegions() const;
  // The list last reported.
  const QList<QRectF> &reportedRegions() const { return reported_; }

  // Called with each new list, after localControlRegionsChanged.
  void setOnLocalControlRegionsChange(std::function<void(const QList<QRectF> &)> action);

  // Recomputes at once and reports when the list changed (otherwise this happens after the events
  // that moved, showed, hid or (un)marked a control).
  void refresh();

 signals:
  void localControlRegionsChanged(const QList<QRectF> &regions);

 protected:
  bool event(QEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

 private:
  void watch(QObject *object);
  void scheduleRefresh();

  QList<QRectF> reported_;
  bool refreshPending_ = false;
  std::function<void(const QList<QRectF> &)> onChange_;
};

}  // namespace TolvaneDesign
