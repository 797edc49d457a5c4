// The application's own writes of secrets to the clipboard (copying an access code): the text goes
// on as plain text marked concealed and transient, and is removed again after a while unless
// something else has been put on the clipboard since.
//
// Main thread only. The clearing is bound to the pasteboard object and dies with it.
#pragma once

#include <chrono>
#include <string>

#include "FarHandCore/Input/Pasteboard.h"

namespace farhand {

struct ConcealedPasteboard {
  static constexpr std::chrono::milliseconds defaultLifetime{std::chrono::seconds(60)};

  // Replaces the content by `text` marked concealed and transient (and with the hint clipboard
  // managers on X honour, "x-kde-passwordManagerHint" = "secret", so none keeps it in a history),
  // then clears the pasteboard `lifetime` later if its change count has not moved. A negative
  // lifetime counts as zero.
  static void write(const std::string &text, platform::Pasteboard &pasteboard,
                    std::chrono::milliseconds lifetime = defaultLifetime);
};

}  // namespace farhand
