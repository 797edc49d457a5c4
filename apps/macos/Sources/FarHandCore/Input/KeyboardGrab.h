// Takes the whole local keyboard for one window of ours while the keyboard is captured for the
// remote side, so that keys the window manager or the desktop would act on reach us instead.
//
// Main thread only. Keys arrive through onKey on the main thread, in order, while grabbed. When
// the grab is taken from us (the window was unmapped, another grab won) onLost runs once; the
// owner may call grab() again.
#pragma once

#include <functional>

#include "FarHandCore/Input/CapturedKey.h"

namespace farhand::platform {

class KeyboardGrab {
 public:
  enum class [[nodiscard]] Result { grabbed, refused };

  virtual ~KeyboardGrab() = default;

  // Whether synthetic input is trusted here at all (the host-input probe).
  virtual bool isTrusted() = 0;
  // Takes the keyboard; grabbed also when it already was.
  virtual Result grab() = 0;
  virtual void release() = 0;
  virtual bool isGrabbed() const = 0;

  void setOnKey(std::function<void(const CapturedKey &)> onKey) { onKey_ = std::move(onKey); }
  void setOnLost(std::function<void()> onLost) { onLost_ = std::move(onLost); }

 protected:
  void deliver(const CapturedKey &key) {
    if (onKey_) onKey_(key);
  }
  void lost() {
    if (onLost_) onLost_();
  }

 private:
  std::function<void(const CapturedKey &)> onKey_;
  std::function<void()> onLost_;
};

}  // namespace farhand::platform
