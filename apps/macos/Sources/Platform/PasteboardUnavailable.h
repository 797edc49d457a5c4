// Raised by QtClipboardPasteboard::general() in a process without a QGuiApplication: there is no
// window-system clipboard to reach then. A caller's mistake, not a state to wait out: the
// application and the tools that mirror the clipboard make a QGuiApplication first, and code that
// runs without a display hands its own pasteboard instead.
#pragma once

#include <stdexcept>

namespace farhand::platform {

class PasteboardUnavailable : public std::logic_error {
 public:
  PasteboardUnavailable() : std::logic_error("the general pasteboard needs a QGuiApplication") {}
};

}  // namespace farhand::platform
