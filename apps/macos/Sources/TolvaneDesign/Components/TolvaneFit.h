// The size a view takes when a custom layout (one that places its children by hand instead of
// through a QLayout) puts it in a bounded area: its preferred width if there is room, otherwise the
// area's width, and the height its content needs at that width. Views whose text wraps report that
// height through height-for-width, so a card narrowed by a small window grows taller instead of
// cutting its text off. Pure: reads the view's hints, changes nothing.
#pragma once

#include <QSize>

class QWidget;

namespace TolvaneDesign {

class TolvaneFit {
 public:
  TolvaneFit() = delete;

  // The size for `view` inside `bounds`. Neither side goes below what the view can lay itself out
  // in, so either may exceed `bounds`; the caller decides whether to clip or scroll.
  static QSize sizeWithin(const QWidget &view, QSize bounds);
};

}  // namespace TolvaneDesign
