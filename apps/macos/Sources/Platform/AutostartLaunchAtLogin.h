// Starting the application when the user logs in, through an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/com.quend.tamberlowen.desktop) that starts the installed bundle.
//
// Owned by the application's state object; main thread. Available only when this copy runs from
// an installed bundle (an autostart entry must not point into a build tree). The entry's file is the
// one truth: isEnabled is refreshed from it at creation and after every set(), and
// statusDescription() reads it anew each time, so an entry the user removed or disabled by hand
// shows at once in the status line. The entry counts as enabled only when it exists, is not
// Hidden=true (nor X-GNOME-Autostart-enabled=false) and its Exec starts this bundle's executable.
#pragma once

#include <QString>
#include <filesystem>
#include <optional>

#include "FarHandCore/Settings/LaunchAtLogin.h"
#include "FarHandCore/Update/BundleLocation.h"

namespace farhand::platform {

class AutostartLaunchAtLogin final : public LaunchAtLogin {
  Q_OBJECT

 public:
  static constexpr const char *entryName = "com.quend.tamberlowen.desktop";
  static constexpr const char *notInstalledSentence =
      "Launch at login needs the installed Tamberlowen app. Install Tamberlowen and open it from there.";
  static constexpr const char *notInstalledStatus = "Install Tamberlowen to use this";

  // For the running program and the user's configuration folder.
  explicit AutostartLaunchAtLogin(QObject *parent = nullptr);
  // For a given program and configuration folder (tests).
  AutostartLaunchAtLogin(platform::BundleLocation bundle, std::filesystem::path configFolder,
                         QObject *parent = nullptr);

  // $XDG_CONFIG_HOME when absolute, else ~/.config.
  static std::filesystem::path userConfigFolder();

  bool isEnabled() const override { return isEnabled_; }
  bool isAvailable() const override { return isAvailable_; }
  std::optional<QString> lastError() const override { return lastError_; }
  std::filesystem::path entryPath() const { return configFolder_ / "autostart" / entryName; }

  void refresh() override;
  void set(bool on) override;
  // "Install Tamberlowen to use this", "Enabled" or "Off".
  QString statusDescription() const override;

  // The entry's text for an executable.
  static QString entryText(const std::filesystem::path &executable);

 private:
  bool entryEnablesThisBundle() const;

  platform::BundleLocation bundle_;
  std::filesystem::path configFolder_;
  bool isEnabled_ = false;
  std::optional<QString> lastError_;
  bool isAvailable_ = false;
};

}  // namespace farhand::platform
