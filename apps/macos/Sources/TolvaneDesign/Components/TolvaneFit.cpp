#include "TolvaneDesign/Components/TolvaneFit.h"

#include <QWidget>
#include <algorithm>

namespace TolvaneDesign {

QSize TolvaneFit::sizeWithin(const QWidget &view, QSize bounds) {
  const QSize least = view.minimumSizeHint().expandedTo(view.minimumSize());
  const QSize hint = view.sizeHint().expandedTo(least);
  // Never narrower than the view can lay itself out in: past that its content would be cut.
  const int width = std::clamp(std::min(hint.width(), bounds.width()), std::min(least.width(), view.maximumWidth()),
                               view.maximumWidth());
  const int height = view.hasHeightForWidth() ? view.heightForWidth(width) : hint.height();
  return {width, std::clamp(std::max(height, view.minimumHeight()), 0, view.maximumHeight())};
}

}  // namespace TolvaneDesign
