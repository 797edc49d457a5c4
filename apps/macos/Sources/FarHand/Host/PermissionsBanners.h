// One attention banner per missing permission (screen recording first, then accessibility), titled
// with what the display cannot do (missingTitle) and saying what it costs and what to do
// (consequenceWhenMissing). Only an X11 host meets them: there a permission is an extension of the
// display (MIT-SHM, XTest), with no dialog to ask and no settings pane to open, so the banners carry
// no buttons and go away once the display offers the extension. On a Wayland session the checks
// always pass, and the system's answer shows in the screen-sharing card instead.
//
// Main thread; HostView calls refresh() after every model change.
#pragma once

#include <vector>

#include "FarHand/Host/DerivedSection.h"
#include "FarHandCore/Permissions/PermissionKind.h"

namespace farhand {

class AppModel;

class PermissionsBanners : public DerivedSection<std::vector<PermissionKind>> {
 public:
  explicit PermissionsBanners(AppModel &model, QWidget *parent = nullptr);

 protected:
  std::vector<PermissionKind> currentState() const override;
  QWidget *build(const std::vector<PermissionKind> &missing) override;

 private:
  AppModel &model_;
};

}  // namespace farhand
