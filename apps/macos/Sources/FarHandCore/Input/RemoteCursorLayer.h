// The host's pointer as the remote-screen view draws it: one cursor outline, filled black and
// stroked white (1.2 points, round joins), with the outline's origin (its hot spot) at a position
// in the parent's coordinates.
//
// A transparent child widget above the picture that lets every mouse event through to the view.
// It is sized to the outline plus the stroke rather than to a fixed box, because several outlines
// reach left of and above their hot spot. Main thread; created hidden.
#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QWidget>

namespace farhand {

class RemoteCursorLayer : public QWidget {
  Q_OBJECT

 public:
  explicit RemoteCursorLayer(QWidget *parent);

  const QPainterPath &path() const { return path_; }
  // Replaces the outline; the hot spot stays where it is.
  void setPath(const QPainterPath &path);

  QPointF position() const { return position_; }
  // Moves the hot spot to `position` (parent coordinates, fractions kept).
  void setPosition(QPointF position);

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  void place();

  QPainterPath path_;
  QPointF position_;
  QPointF offset_;  // the hot spot in this widget's own coordinates
};

}  // namespace farhand
