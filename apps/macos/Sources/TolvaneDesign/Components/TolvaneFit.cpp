#include "TolvaneDesign/Components/TolvaneFit.h"

#include <QWidget>
#include <algorithm>

namespace TolvaneDesign {

QSize TolvaneFit::sizeWithin(const QWidget &view, QSize bounds) {
  const QSize hint = view.sizeHint().expandedTo(view.minimumSizeHint()).expandedTo(view.minimumSize());
  const int width = std::clamp(std::min(hint.width(), bounds.width()), view.minimumWidth(), view.maximumWidth());
  const int height = view.hasHeightForWidth() ? view.heightForWidth(width) : hint.height();
  return {width, std::clamp(std::max(height, view.minimumHeight()), 0, view.maximumHeight())};
}

}  // namespace TolvaneDesign
