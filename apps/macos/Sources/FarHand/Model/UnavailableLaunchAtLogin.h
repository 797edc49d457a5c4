// Launch at login where this process cannot offer it (a build-tree run, or no implementation
// given): never available; set() explains how to get it.
#pragma once

#include "FarHand/Model/LaunchAtLogin.h"

namespace farhand {

class UnavailableLaunchAtLogin final : public LaunchAtLogin {
  Q_OBJECT

 public:
  static constexpr const char *unavailableSentence =
      "Launch at login needs the installed Tamberlowen app. Install Tamberlowen and open it from there.";
  static constexpr const char *unavailableStatus = "Install Tamberlowen to use this";

  using LaunchAtLogin::LaunchAtLogin;

  bool isEnabled() const override { return false; }
  std::optional<QString> lastError() const override { return lastError_; }
  bool isAvailable() const override { return false; }
  void refresh() override { emit changed(); }
  void set(bool) override {
    lastError_ = QString::fromLatin1(unavailableSentence);
    emit changed();
  }
  QString statusDescription() const override { return QString::fromLatin1(unavailableStatus); }

 private:
  std::optional<QString> lastError_;
};

}  // namespace farhand
