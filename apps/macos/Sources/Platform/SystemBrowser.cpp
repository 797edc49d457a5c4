/*
 * Hands a web address to the desktop and drops openUrl's result.
 */
#include "Platform/SystemBrowser.h"

#include <QDesktopServices>

#include "FarHandCore/Threading/MainThreadCheck.h"

void SystemBrowser::open(const QUrl &url) {
  MainThreadCheck::require();
  QDesktopServices::openUrl(url);
}
