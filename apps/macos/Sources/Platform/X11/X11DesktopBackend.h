// The desktop of an X session: the screen read through XShm, input posted through XTest, the
// cursor read through XFixes, the main output as the input target. The system asks nothing, so the
// sharing status is always available.
//
// Main thread. Made by the assembly (PlatformAssembly) when the session is not Wayland.
#pragma once

#include "FarHandCore/Host/DesktopBackend.h"

namespace farhand::platform {

class X11DesktopBackend final : public DesktopBackend {
  Q_OBJECT

 public:
  explicit X11DesktopBackend(QObject *parent = nullptr);

  DesktopBackendKind kind() const override { return DesktopBackendKind::x11; }
  // "X11"; the system asks nothing and nothing is missing.
  QString backendName() const override;
  QString permissionNotice() const override { return {}; }
  QStringList limitations() const override { return {}; }
  bool screenSharingStarted() const override { return true; }
  DesktopSharingStatus sharingStatus() const override { return DesktopSharingStatus::available; }
  void fillSeams(CoordinatorSeams &seams) override;
};

}  // namespace farhand::platform
