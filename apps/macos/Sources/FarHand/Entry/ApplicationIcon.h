// The application's icon for the main window's title bar and task switcher (_NET_WM_ICON on X11):
// the same drawing as the installed icon file Resources/com.quend.tamberlowen.svg, painted in code at
// the usual icon sizes so it needs no image plugin. Main thread (it paints pixmaps).
#pragma once

#include <QIcon>

namespace farhand {

class ApplicationIcon {
 public:
  ApplicationIcon() = delete;

  static QIcon icon();
  // One square rendering at `side` pixels.
  static QPixmap pixmap(int side);
};

}  // namespace farhand
