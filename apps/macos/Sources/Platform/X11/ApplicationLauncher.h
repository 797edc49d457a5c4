// Opens an application on the host for a gesture. The seam lets tests see what would be opened.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace farhand::platform {

class ApplicationLauncher {
 public:
  virtual ~ApplicationLauncher() = default;
  virtual bool exists(const std::string &path) = 0;
  // Asks the desktop to open the application; `completion` receives the failure text, if any.
  // It may run on any thread.
  virtual void open(const std::string &path, std::function<void(std::optional<std::string>)> completion) = 0;
};

// Checks the file system and opens through the desktop's URL handler.
class DesktopApplicationLauncher final : public ApplicationLauncher {
 public:
  bool exists(const std::string &path) override;
  void open(const std::string &path, std::function<void(std::optional<std::string>)> completion) override;
};

}  // namespace farhand::platform
