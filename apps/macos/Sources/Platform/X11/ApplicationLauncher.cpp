/*
 * Checks that a path exists and hands it to the desktop as a file URL.
 */
#include "Platform/X11/ApplicationLauncher.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>
#include <filesystem>

namespace farhand::platform {

bool DesktopApplicationLauncher::exists(const std::string &path) {
  // The error_code overload does not throw for a failed lookup; such a path counts as absent.
  std::error_code error;
  return std::filesystem::exists(path, error);
}

void DesktopApplicationLauncher::open(const std::string &path,
                                      std::function<void(std::optional<std::string>)> completion) {
  const bool opened = QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
  // completion runs before open() returns, on the caller's thread.
  completion(opened ? std::nullopt : std::optional<std::string>("the desktop could not open it"));
}

}  // namespace farhand::platform
