// Sends the local keyboard to the remote side while the user works on the remote screen: while
// installed and capturing, every key, including the ones the desktop would act on, is taken from
// the local session and handed to onKey as (down, virtual key code, modifiers). Control + Alt +
// Super + K (Control-Option-Command-K on the host's keyboard) is never forwarded: it calls
// onEscapeHatch, which gives the keyboard back.
//
// Main thread only, checked at every entry.
// One per process; the application installs it while capture is wanted and
// possible and sets capturing only while it is active. The keyboard is grabbed exactly while
// installed and capturing, so keys typed when not capturing reach local windows untouched. A
// grab the system takes away is taken again at once and reported through onProblem.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "FarHandCore/Input/KeyModifiers.h"
#include "FarHandCore/Input/KeyboardGrab.h"

namespace farhand {

class KeyboardCaptureTap {
 public:
  static constexpr std::uint16_t escapeHatchKeycode = 40;  // K
  static constexpr KeyModifiers escapeHatchModifiers{KeyModifiers::control | KeyModifiers::option |
                                                     KeyModifiers::command};
  static constexpr std::string_view escapeHatchDescription = "Ctrl+Alt+Super+K";

  static constexpr std::string_view noPermissionProblem =
      "Tamberlowen needs Accessibility permission before it can send your keystrokes to the other computer.";
  static constexpr std::string_view refusedProblem = "Shortcuts cannot be sent to the other computer right now.";
  static constexpr std::string_view interruptedProblem = "The desktop interrupted sending shortcuts. It is working again.";

  enum class EventType { keyDown, keyUp, flagsChanged, other };

  struct Forward {
    bool down = false;
    std::uint16_t keycode = 0;
    KeyModifiers modifiers;
    bool operator==(const Forward &) const = default;
  };
  struct PassThrough {
    bool operator==(const PassThrough &) const = default;
  };
  struct Swallow {
    bool operator==(const Swallow &) const = default;
  };
  struct EscapeHatch {
    bool operator==(const EscapeHatch &) const = default;
  };
  using Decision = std::variant<Forward, PassThrough, Swallow, EscapeHatch>;

  explicit KeyboardCaptureTap(std::unique_ptr<platform::KeyboardGrab> grab);
  ~KeyboardCaptureTap();
  KeyboardCaptureTap(const KeyboardCaptureTap &) = delete;
  KeyboardCaptureTap &operator=(const KeyboardCaptureTap &) = delete;

  std::function<void(bool down, std::uint16_t keycode, KeyModifiers modifiers)> onKey;
  std::function<void()> onEscapeHatch;
  std::function<void(const std::string &)> onProblem;
  // Every decision taken for a grabbed key, before it is acted on (diagnostics and tools).
  std::function<void(const Decision &)> onDecision;

  // Checks trust and that the keyboard can be grabbed; true also when already installed.
  bool install();
  // Stops capturing, releases the keyboard.
  void uninstall();

  bool hasAccessibilityPermission() { return grab_->isTrusted(); }
  bool isInstalled() const { return isInstalled_; }
  bool isCapturing() const { return isCapturing_; }
  // Grabs or releases the keyboard while installed; a refused grab is reported through onProblem.
  void setCapturing(bool capturing);

  int swallowedEvents() const { return swallowedEvents_; }
  int forwardedEvents() const { return forwardedEvents_; }

  // Judges one key event and counts it. Pure apart from the counters.
  Decision handle(EventType type, std::uint16_t keycode, KeyModifiers modifiers);

 private:
  void received(const platform::CapturedKey &key);
  void grabLost();
  void problem(std::string_view sentence);

  std::unique_ptr<platform::KeyboardGrab> grab_;
  bool isCapturing_ = false;
  bool isInstalled_ = false;
  int swallowedEvents_ = 0;
  int forwardedEvents_ = 0;
};

}  // namespace farhand
