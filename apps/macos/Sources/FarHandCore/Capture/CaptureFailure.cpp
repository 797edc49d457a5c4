/*
 * Turns the kind of a capture failure, and the text it carries, into the sentence for the user.
 */
#include "FarHandCore/Capture/CaptureFailure.h"

#include "FarHandCore/Config/FHLog.h"

namespace farhand {

std::string CaptureFailure::errorDescription() const {
  switch (kind_) {
    case Kind::streamStopped:
      return FHLog::enabled() ? "Screen capture stopped: " + text_ : "This computer stopped sharing its screen.";
    case Kind::other:
      return text_;
    case Kind::screenRecordingDenied:
      return "The X display has no shared-memory extension (MIT-SHM), so this computer cannot capture its screen. "
             "The controller will connect but see nothing.";
    case Kind::noDisplay:
      return "No display was found to capture.";
  }
  // Reached only when kind_ holds no listed value; without a default case, compilers can warn
  // about a kind left out above.
  return text_;
}

}  // namespace farhand
