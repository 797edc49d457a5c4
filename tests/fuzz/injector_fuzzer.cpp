// The host's input injector fed with data-channel messages as a controller would send them, one
// per line: a line starting with "h" is a message of the unordered "hi" channel (only mouse moves
// count there), any other line a "ctrl" message. Events go to a recording sink, as the session
// coordinator posts them. Nothing may crash; every point and scroll step is finite and every point
// lies on the display; and after the reset that ends a session no key or button pressed by a
// posted event is left down.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>
#include <variant>

#include "FarHandCore/Input/InputInjector.h"
#include "FarHandCore/Input/RecordingEventSink.h"
#include "FarHandCore/Protocol/CtrlType.h"
#include "FarHandCore/Protocol/Envelope.h"
#include "FarHandCore/Protocol/MouseMovePayload.h"

namespace {

using namespace farhand;

constexpr DisplayRect screen{0, 0, 1920, 1080};

// What the posted events hold down, checked as they come.
struct Held {
  std::set<std::uint16_t> keys;
  std::set<MouseButton> buttons;

  void check(const InjectedEvent &event) {
    if (const auto *mouse = std::get_if<InjectedEvent::MouseEvent>(&event.value)) {
      const auto &point = mouse->point;
      if (!std::isfinite(point.x) || !std::isfinite(point.y) || point.x < screen.x ||
          point.x > screen.x + screen.width || point.y < screen.y || point.y > screen.y + screen.height)
        std::abort();
      using Kind = InjectedEvent::MouseEvent::Kind;
      if (mouse->kind == Kind::down) buttons.insert(mouse->button);
      if (mouse->kind == Kind::up) buttons.erase(mouse->button);
    } else if (const auto *scroll = std::get_if<InjectedEvent::ScrollEvent>(&event.value)) {
      if (!std::isfinite(scroll->dx) || !std::isfinite(scroll->dy)) std::abort();
    } else if (const auto *key = std::get_if<InjectedEvent::Key>(&event.value)) {
      if (key->down) {
        keys.insert(key->keycode);
      } else {
        keys.erase(key->keycode);
      }
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  InputInjector injector(InputDisplayTarget{screen});
  RecordingEventSink sink;
  Held held;
  const auto post = [&](const InputInjector::Events &events) {
    for (const auto &event : events)
      held.check(event);
    sink.post(events);
  };

  std::size_t start = 0;
  while (start <= input.size()) {
    auto end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    std::string_view line = input.substr(start, end - start);
    start = end + 1;
    const bool hi = line.starts_with('h');
    if (hi) line.remove_prefix(1);
    const auto envelope = Envelope::decode(line);
    if (!envelope.ok()) continue;
    if (hi) {
      if (envelope->type != CtrlType::mouseMove) continue;
      if (const auto move = envelope->decodePayload<MouseMovePayload>()) post(injector.mouseMove(*move));
      continue;
    }
    if (const auto events = injector.handle(*envelope)) post(*events);
    if (envelope->type == CtrlType::inputReset) sink.resetPostingState();
  }
  // The session ends: everything held is released.
  post(injector.reset());
  sink.resetPostingState();
  if (!injector.isIdle() || !held.keys.empty() || !held.buttons.empty()) std::abort();
  return 0;
}
