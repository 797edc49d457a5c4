#include "FarHandCore/Host/DesktopBackend.h"

#include <cstdlib>

namespace farhand {
namespace {

std::optional<std::string> environment(const char *name) {
  const char *value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

DesktopBackendKind desktopBackendKindFor(const std::optional<std::string> &sessionType,
                                         const std::optional<std::string> &waylandDisplay) {
  if (sessionType && *sessionType == "wayland") return DesktopBackendKind::portal;
  if (waylandDisplay && !waylandDisplay->empty()) return DesktopBackendKind::portal;
  return DesktopBackendKind::x11;
}

DesktopBackend::DesktopBackend(DesktopBackendKind kind, QObject *parent) : QObject(parent), kind_(kind) {}

DesktopBackend::~DesktopBackend() = default;

DesktopBackendKind DesktopBackend::kindFromEnvironment() {
  return desktopBackendKindFor(environment("XDG_SESSION_TYPE"), environment("WAYLAND_DISPLAY"));
}

QString DesktopBackend::backendName() const {
  return kind_ == DesktopBackendKind::portal ? QStringLiteral("Wayland (desktop portal)") : QStringLiteral("X11");
}

QString DesktopBackend::permissionNotice() const {
  if (kind_ != DesktopBackendKind::portal) return {};
  return QStringLiteral(
      "The system asks for permission to share this computer's screen and to control it when a session starts.");
}

QStringList DesktopBackend::limitations() const {
  if (kind_ != DesktopBackendKind::portal) return {};
  // What the portal of Debian 12 (RemoteDesktop version 1, ScreenCast version 4) does not offer,
  // as this platform layer uses it: consent for control cannot be remembered, lock and modifier
  // state cannot be read, key repeat is the receiving application's, the pointer's shape is not
  // read from the stream, and a Wayland client sees the clipboard only while it has the focus.
  return {
      QStringLiteral("Someone at this computer must allow each session in the system's dialog, even with "
                     "unattended access on."),
      QStringLiteral("The pointer's shape is not shared from a Wayland session: the controller sees the "
                     "standard pointer."),
      QStringLiteral("On a Wayland session the clipboard follows only while Tamberlowen's window has the "
                     "keyboard focus."),
      QStringLiteral("Caps Lock and Num Lock cannot be read on a Wayland session: one that was already on "
                     "here may act the wrong way round until it is pressed again."),
      QStringLiteral("A held key repeats at this computer's own keyboard rate."),
  };
}

}  // namespace farhand
