/*
 * Turns grabbed keys into callbacks: each key from the grab reaches received(), which lets
 * handle() judge and count it, then reports the decision and acts on it. Two flags steer this.
 * install() sets one after proving that the keyboard can be taken, setCapturing() sets the other,
 * and the grab is wanted only while both are true. Capturing may be requested before install(),
 * which then keeps its trial grab.
 */
#include "FarHandCore/Input/KeyboardCaptureTap.h"

#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Threading/MainThreadCheck.h"

namespace farhand {
namespace {

// The modifier bit that must be present after a flags change for it to be a key-down.
std::int64_t modifierBit(std::uint16_t keycode) {
  switch (keycode) {
    case 54:
    case 55:
      return KeyModifiers::command;
    case 56:
    case 60:
      return KeyModifiers::shift;
    case 57:
      return KeyModifiers::capsLock;
    case 58:
    case 61:
      return KeyModifiers::option;
    case 59:
    case 62:
      return KeyModifiers::control;
    case 63:
      return KeyModifiers::function;
    default:
      return 0;
  }
}

}  // namespace

KeyboardCaptureTap::KeyboardCaptureTap(std::unique_ptr<platform::KeyboardGrab> grab) : grab_(std::move(grab)) {
  MainThreadCheck::require();
  // Both callbacks capture this, so the tap has to stay at one address for as long as the grab can
  // call it.
  grab_->setOnKey([this](const platform::CapturedKey &key) { received(key); });
  grab_->setOnLost([this] { grabLost(); });
}

KeyboardCaptureTap::~KeyboardCaptureTap() {
  MainThreadCheck::require();
  grab_->release();
}

bool KeyboardCaptureTap::install() {
  MainThreadCheck::require();
  if (isInstalled_) return true;
  if (!grab_->isTrusted()) {
    problem(noPermissionProblem);
    return false;
  }
  // The grab is held only while capturing; a trial grab tells whether it can be taken at all.
  if (grab_->grab() != platform::KeyboardGrab::Result::grabbed) {
    problem(refusedProblem);
    return false;
  }
  // If capturing was requested before installation, the grab just taken is kept and no second one
  // is needed.
  if (!isCapturing_) grab_->release();
  isInstalled_ = true;
  FHLog::info([] { return "keyboard capture tap installed"; });
  return true;
}

void KeyboardCaptureTap::uninstall() {
  MainThreadCheck::require();
  // With the flag already false, grabLost() returns early should the release report a loss.
  isCapturing_ = false;
  grab_->release();
  isInstalled_ = false;
}

void KeyboardCaptureTap::setCapturing(bool capturing) {
  MainThreadCheck::require();
  // Stored even when not installed, because install() reads it. A refused grab leaves it true as
  // well, so isCapturing() tells what was requested, not whether the keyboard is held.
  isCapturing_ = capturing;
  if (!isInstalled_) return;
  if (!capturing) {
    grab_->release();
  } else if (grab_->grab() != platform::KeyboardGrab::Result::grabbed) {
    problem(refusedProblem);
  }
}

KeyboardCaptureTap::Decision KeyboardCaptureTap::handle(EventType type, std::uint16_t keycode, KeyModifiers modifiers) {
  MainThreadCheck::require();
  if (!isCapturing_) return PassThrough{};
  // contains() asks only for the three required bits, 2 + 4 + 8 = 14, so further modifiers still
  // match: with Shift held too, 15 & 14 is 14.
  const bool escapeCombo = keycode == escapeHatchKeycode && modifiers.contains(escapeHatchModifiers.rawValue);
  switch (type) {
    case EventType::flagsChanged: {
      const std::int64_t bit = modifierBit(keycode);
      // Keycode 56 maps to bit 1, so modifiers 1 mean down and modifiers 0 mean up. A keycode
      // outside the table gives bit 0, which contains() would find in every value; the test
      // against 0 makes it an up instead.
      const bool down = bit != 0 && modifiers.contains(bit);
      ++forwardedEvents_;
      ++swallowedEvents_;
      return Forward{down, keycode, modifiers};
    }
    case EventType::keyDown:
      ++swallowedEvents_;
      if (escapeCombo) return EscapeHatch{};
      ++forwardedEvents_;
      return Forward{true, keycode, modifiers};
    case EventType::keyUp:
      ++swallowedEvents_;
      // The escape key-down was not forwarded, so its key-up is held back too, or the remote side
      // would see a release without a press.
      if (escapeCombo) return Swallow{};
      ++forwardedEvents_;
      return Forward{false, keycode, modifiers};
    case EventType::other:
      return PassThrough{};
  }
  return PassThrough{};
}

void KeyboardCaptureTap::received(const platform::CapturedKey &key) {
  Decision decision = PassThrough{};
  switch (key.kind) {
    case platform::CapturedKey::Kind::keyDown:
      decision = handle(EventType::keyDown, key.keycode, key.modifiers);
      break;
    case platform::CapturedKey::Kind::keyUp:
      decision = handle(EventType::keyUp, key.keycode, key.modifiers);
      break;
    case platform::CapturedKey::Kind::flagsChanged:
      decision = handle(EventType::flagsChanged, key.keycode, key.modifiers);
      break;
    case platform::CapturedKey::Kind::unmapped:
    case platform::CapturedKey::Kind::ignored:
      // Grabbed keys never reach local windows, so these are removed either way.
      if (isCapturing_) {
        // handle() is not asked about these kinds, so the counter is raised here.
        ++swallowedEvents_;
        decision = Swallow{};
      }
      break;
  }
  if (onDecision) onDecision(decision);
  if (const auto *forward = std::get_if<Forward>(&decision)) {
    if (onKey) onKey(forward->down, forward->keycode, forward->modifiers);
  } else if (std::holds_alternative<EscapeHatch>(decision)) {
    if (onEscapeHatch) onEscapeHatch();
  }
}

void KeyboardCaptureTap::grabLost() {
  if (!isInstalled_ || !isCapturing_) return;
  // The new attempt picks the message: success reports an interruption that is already over,
  // failure a refusal.
  if (grab_->grab() == platform::KeyboardGrab::Result::grabbed) {
    problem(interruptedProblem);
  } else {
    problem(refusedProblem);
  }
}

void KeyboardCaptureTap::problem(std::string_view sentence) {
  if (onProblem) onProblem(std::string(sentence));
}

}  // namespace farhand
