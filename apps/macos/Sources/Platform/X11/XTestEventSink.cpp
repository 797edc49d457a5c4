#include "Platform/X11/XTestEventSink.h"

#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Threading/MainThreadCheck.h"

namespace farhand::platform {

XTestEventSink::XTestEventSink(std::unique_ptr<XInputDevice> device, std::unique_ptr<ApplicationLauncher> launcher,
                               PostingTap tap)
    : device_(std::move(device)), launcher_(std::move(launcher)), tap_(tap) {}

XTestEventSink::~XTestEventSink() {
  // Keys left held would otherwise keep auto-repeat off on this display.
  if (!translator_.keysWithoutRepeat().empty() && device_->trusted()) device_->execute(translator_.reset());
}

void XTestEventSink::post(const std::vector<InjectedEvent> &batch) {
  MainThreadCheck::require();
  if (batch.empty()) return;
  const bool trusted = device_->trusted();
  if (lastAccessibilityState_ != trusted) {
    lastAccessibilityState_ = trusted;
    if (onAccessibilityChange) onAccessibilityChange(trusted);
    if (!trusted) {
      FHLog::error([] {
        return "input: Accessibility is NOT granted — injected events will be discarded by the window server";
      });
    }
  }
  if (!trusted) return;

  // The keyboard state costs a round trip to the server: it is read at the first event that needs
  // it (never for plain pointer moves and clicks). The events before it neither read nor change it.
  std::optional<XKeyboardState> state;
  XKeyboardState unused;
  const DisplayRect target = device_->targetBounds();
  std::vector<XAction> actions;
  for (const auto &event : batch) {
    if (const auto *launch = std::get_if<InjectedEvent::LaunchApplication>(&event.value)) {
      const std::string path = launch->path;
      // Keep the batch's order: what came before the launch reaches the server first.
      device_->execute(actions);
      actions.clear();
      if (!launcher_->exists(path)) {
        FHLog::error([&] { return "input: " + path + " is not present on this computer; gesture ignored"; });
        continue;
      }
      launcher_->open(path, [path](std::optional<std::string> failure) {
        if (failure) FHLog::error([&] { return "input: could not open " + path + ": " + *failure; });
      });
      ++postedEvents_;
      continue;
    }
    if (!state && XInputTranslator::needsKeyboardState(event)) state = device_->keyboardState();
    auto translation = translator_.translate(event, state ? *state : unused, target);
    if (!translation.handled) continue;
    actions.insert(actions.end(), translation.actions.begin(), translation.actions.end());
    ++postedEvents_;
  }
  device_->execute(actions);
}

void XTestEventSink::resetPostingState() {
  MainThreadCheck::require();
  auto actions = translator_.reset();
  if (!actions.empty() && device_->trusted()) device_->execute(actions);
}

}  // namespace farhand::platform
