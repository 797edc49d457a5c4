// The host screen's "Access" card: unattended access, clipboard sync, launch at login and, last,
// "Install updates automatically", written straight into the settings (and LaunchAtLogin), which
// AppModel and its update checker follow.
//
// Main thread; HostView calls refresh() after every model change.
#pragma once

#include <QString>
#include <optional>

#include "FarHand/Host/DerivedSection.h"

namespace farhand {

class AppModel;

struct AccessSectionState {
  bool unattendedAccess = false;
  bool clipboardSync = false;
  bool launchAtLoginEnabled = false;
  bool launchAtLoginAvailable = false;
  QString launchAtLoginStatus;
  std::optional<QString> launchAtLoginError;
  bool updatesEnabled = false;
  bool installUpdatesAutomatically = false;
  friend bool operator==(const AccessSectionState &, const AccessSectionState &) = default;
};

class AccessSection : public DerivedSection<AccessSectionState> {
 public:
  static constexpr const char *unattendedOnDetail = "Anyone with the code can connect without being asked here.";
  static constexpr const char *unattendedOffDetail = "You will be asked to allow each connection.";
  static constexpr const char *clipboardDetail = "Text only, both directions, while a session is open.";

  explicit AccessSection(AppModel &model, QWidget *parent = nullptr);

  static AccessSectionState stateFor(const AppModel &model);

 protected:
  AccessSectionState currentState() const override { return stateFor(model_); }
  QWidget *build(const AccessSectionState &state) override;

 private:
  AppModel &model_;
};

}  // namespace farhand
