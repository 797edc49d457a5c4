#include "FarHandCore/Permissions/PermissionKind.h"

namespace farhand {

std::string_view rawValue(PermissionKind kind) {
  return kind == PermissionKind::screenRecording ? "screenRecording" : "accessibility";
}

std::optional<PermissionKind> permissionKindFromRawValue(std::string_view text) {
  for (auto kind : allPermissionKinds) {
    if (rawValue(kind) == text) return kind;
  }
  return std::nullopt;
}

std::string_view title(PermissionKind kind) {
  return kind == PermissionKind::screenRecording ? "Screen Recording" : "Accessibility";
}

std::string_view settingsURL(PermissionKind kind) {
  return kind == PermissionKind::screenRecording
             ? "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture"
             : "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
}

std::string_view consequenceWhenMissing(PermissionKind kind) {
  return kind == PermissionKind::screenRecording
             ? "Without this, this computer cannot share its screen. A controller can connect but will see nothing."
             : "Without this, this computer cannot accept remote mouse or keyboard input. You will see the screen but "
               "cannot control it.";
}

std::string_view grantedSummary(PermissionKind kind) {
  return kind == PermissionKind::screenRecording ? "This computer can share its screen."
                                                 : "This computer can accept remote mouse and keyboard input.";
}

}  // namespace farhand
