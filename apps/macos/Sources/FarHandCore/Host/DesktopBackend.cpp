/*
 * Chooses between the portal and X11 from two environment variables. The rule is a pure function
 * of the values passed in, and kindFromEnvironment() only supplies the real ones.
 */
#include "FarHandCore/Host/DesktopBackend.h"

#include <cstdlib>

namespace farhand {
namespace {

std::optional<std::string> environment(const char *name) {
  const char *value = std::getenv(name);
  // Constructing a std::string from a null pointer is undefined, so an unset variable returns
  // here.
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

DesktopBackendKind desktopBackendKindFor(const std::optional<std::string> &sessionType,
                                         const std::optional<std::string> &waylandDisplay) {
  if (sessionType && *sessionType == "wayland") return DesktopBackendKind::portal;
  // This also applies when the session type says otherwise: "x11" with a non-empty WAYLAND_DISPLAY
  // still gives portal.
  if (waylandDisplay && !waylandDisplay->empty()) return DesktopBackendKind::portal;
  return DesktopBackendKind::x11;
}

DesktopBackend::DesktopBackend(QObject *parent) : QObject(parent) {}

DesktopBackend::~DesktopBackend() = default;

DesktopBackendKind DesktopBackend::kindFromEnvironment() {
  return desktopBackendKindFor(environment("XDG_SESSION_TYPE"), environment("WAYLAND_DISPLAY"));
}

}  // namespace farhand
