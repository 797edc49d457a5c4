// Opens a web page in the user's default browser (QDesktopServices, which asks the desktop's URL
// handler). Whether a browser came up is not reported. Main thread.
#pragma once

#include <QUrl>

class SystemBrowser {
 public:
  static void open(const QUrl &url);
};
