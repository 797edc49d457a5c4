// Whether a session counts as open for showing the access code, and the text shown instead of the
// code while one is. Pure.
#pragma once

#include <optional>

#include "FarHandCore/Capture/CaptureState.h"
#include "TolvaneCore/SessionPhase.h"

namespace farhand {

class AccessCodeExposure {
 public:
  AccessCodeExposure() = delete;

  static constexpr const char *hiddenWhileSessionOpen = "Hidden while a session is active.";

  // Open while the phase is connecting, awaiting consent, live or reconnecting; otherwise while the
  // capture is running or starting. Neither given: not open.
  static bool sessionIsOpen(const std::optional<TolvaneCore::SessionPhase> &phase,
                            const std::optional<CaptureState> &captureState);
};

}  // namespace farhand
