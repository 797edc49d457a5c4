/*
 * Converts between capture source kinds and their text, strictly for raw values and leniently for
 * the development switch.
 */
#include "FarHandCore/Capture/CaptureSourceKind.h"

namespace farhand {

std::string_view rawValue(CaptureSourceKind kind) {
  return kind == CaptureSourceKind::synthetic ? "synthetic" : "screen";
}

std::optional<CaptureSourceKind> captureSourceKindFromRawValue(std::string_view text) {
  if (text == "screen") return CaptureSourceKind::screen;
  if (text == "synthetic") return CaptureSourceKind::synthetic;
  return std::nullopt;
}

CaptureSourceKind captureSourceKindFromEnvironment(const std::optional<std::string> &value) {
  if (!value) return CaptureSourceKind::screen;
  std::string lowered = *value;
  // Changes only A to Z, whatever the locale: "SYNTHETIC" selects synthetic, while " synthetic"
  // keeps its space and so selects the screen.
  for (char &c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered == "synthetic" ? CaptureSourceKind::synthetic : CaptureSourceKind::screen;
}

}  // namespace farhand
