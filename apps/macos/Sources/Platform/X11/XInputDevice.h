// The X side of input injection: the seam XTestEventSink posts through, so its batch rules are
// tested with a fake. XTestInputDevice is the real one.
#pragma once

#include <vector>

#include "FarHandCore/Input/InputDisplayTarget.h"
#include "Platform/X11/XInputTranslator.h"

namespace farhand::platform {

class XInputDevice {
 public:
  virtual ~XInputDevice() = default;

  // Synthetic input will be accepted: the display opens and has XTest.
  virtual bool trusted() = 0;
  // Modifiers held and locks on, read from the server.
  virtual XKeyboardState keyboardState() = 0;
  // The rectangle pointer positions are kept inside (the main output).
  virtual DisplayRect targetBounds() = 0;
  // Performs the requests in order, then flushes once.
  virtual void execute(const std::vector<XAction> &actions) = 0;
};

// XTest on the process's shared X connection. Main thread.
class XTestInputDevice final : public XInputDevice {
 public:
  bool trusted() override;
  XKeyboardState keyboardState() override;
  DisplayRect targetBounds() override;
  void execute(const std::vector<XAction> &actions) override;
};

}  // namespace farhand::platform
