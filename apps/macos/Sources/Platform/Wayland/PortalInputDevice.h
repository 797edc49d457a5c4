// The device layer of input posting on a Wayland session: the desktop portal's RemoteDesktop
// calls on the shared PortalSession, through PortalInputMapping.
//
// Main thread. "Trusted" (the stand-in for the accessibility grant) = the session has started
// with both keyboard and pointer. Pointer positions are kept inside the stream (its size, from
// the session). The keyboard state is what this device posted, since the portal cannot report
// it; it starts empty with every new session.
#pragma once

#include <QPointer>

#include "Platform/Wayland/PortalInputMapping.h"
#include "Platform/Wayland/PortalSession.h"
#include "Platform/X11/XInputDevice.h"

namespace farhand::platform {

class PortalInputDevice final : public XInputDevice {
 public:
  explicit PortalInputDevice(PortalSession &session);

  bool trusted() override;
  XKeyboardState keyboardState() override;
  DisplayRect targetBounds() override;
  void execute(const std::vector<XAction> &actions) override;

  // The size pointer positions map onto: the stream's, from the portal (0 × 0 before a start).
  static DisplayRect streamBounds(const PortalSession &session);

 private:
  void followSession();

  QPointer<PortalSession> session_;
  PortalInputMapping mapping_;
  std::uint32_t seenNode_ = 0;
};

}  // namespace farhand::platform
