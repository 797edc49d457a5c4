/*
 * Gives each permission its identifier and its interface sentences. Every text function tests for
 * screenRecording and treats any other value as accessibility, so a further kind would need its
 * own branch in each. The returned views refer to string literals and stay valid for the whole
 * run.
 */
#include "FarHandCore/Permissions/PermissionKind.h"

namespace farhand {

// permissionKindFromRawValue() matches against these strings, so changing one also changes what is
// accepted there.
std::string_view rawValue(PermissionKind kind) {
  return kind == PermissionKind::screenRecording ? "screenRecording" : "accessibility";
}

// Exact and case-sensitive: "accessibility" is found, "Accessibility" gives none.
std::optional<PermissionKind> permissionKindFromRawValue(std::string_view text) {
  for (auto kind : allPermissionKinds) {
    if (rawValue(kind) == text) return kind;
  }
  return std::nullopt;
}

std::string_view title(PermissionKind kind) {
  return kind == PermissionKind::screenRecording ? "Screen capture" : "Remote input";
}

std::string_view missingTitle(PermissionKind kind) {
  return kind == PermissionKind::screenRecording ? "This display's screen cannot be captured"
                                                 : "This display cannot be controlled from another computer";
}

// Adjacent literals join with nothing between them, so each piece except a sentence's last must
// end in a space.
std::string_view consequenceWhenMissing(PermissionKind kind) {
  return kind == PermissionKind::screenRecording
             ? "The X display has no shared-memory extension (MIT-SHM), so a controller can connect but will see "
               "nothing. Run Tamberlowen on this computer's own display rather than over a remote X connection, or "
               "turn MIT-SHM on in the X server's settings and start Tamberlowen again."
             : "The X display has no XTest extension, so a controller can see the screen but its mouse and keyboard "
               "are ignored. Turn XTest on in the X server's settings and start Tamberlowen again.";
}

std::string_view grantedSummary(PermissionKind kind) {
  return kind == PermissionKind::screenRecording ? "This computer can share its screen."
                                                 : "This computer can accept remote mouse and keyboard input.";
}

}  // namespace farhand
