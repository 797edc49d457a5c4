// Which frame producer a host session uses. The application passes the development switch
// captureSource to fromEnvironment(); that switch has no value in a release build, so a release
// build always captures the screen.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace farhand {

enum class CaptureSourceKind { screen, synthetic };

std::string_view rawValue(CaptureSourceKind kind);
// Exactly "screen" or "synthetic"; none otherwise.
std::optional<CaptureSourceKind> captureSourceKindFromRawValue(std::string_view text);
// synthetic when the value, lower-cased (ASCII) and untrimmed, is "synthetic"; screen otherwise,
// also without a value.
CaptureSourceKind captureSourceKindFromEnvironment(const std::optional<std::string> &value);

}  // namespace farhand
