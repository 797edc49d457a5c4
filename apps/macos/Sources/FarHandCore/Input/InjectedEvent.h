// One system event for the host to post: the boundary between the injector, which computes these
// values, and the event sink, which posts them. Plain data, compared by value.
//
// Points are in global display coordinates (the X root window's pixels here: origin at the top-left
// of the screen, y growing downwards).
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "FarHandCore/Input/KeyModifiers.h"
#include "FarHandCore/Input/MouseButton.h"
#include "FarHandCore/Input/PostingTap.h"
#include "FarHandCore/Input/ScrollPhase.h"

namespace farhand {

struct DisplayPoint {
  double x = 0;
  double y = 0;
  bool operator==(const DisplayPoint &) const = default;
};

struct InjectedEvent {
  struct MouseEvent {
    enum class Kind { moved, down, up, dragged };

    Kind kind = Kind::moved;
    MouseButton button = MouseButton::left;  // left for a plain move
    DisplayPoint point;
    std::int64_t clickCount = 0;  // 1 ... 3 for presses, releases and drags; 0 for a plain move
    KeyModifiers flags;

    // The event-type number of the reference platform: moved 5; down 1/3/25, up 2/4/26, dragged
    // 6/7/27 for left/right/middle.
    std::int64_t cgType() const;
    bool operator==(const MouseEvent &) const = default;
  };

  struct ScrollEvent {
    double dx = 0;  // pixels; positive scrolls left
    double dy = 0;  // pixels; positive scrolls up
    ScrollPhase phase = ScrollPhase::changed;
    KeyModifiers flags;

    // begin 1, changed 2, end 4, momentum 0.
    std::int64_t cgScrollPhase() const;
    // 2 for momentum, 0 otherwise.
    std::int64_t cgMomentumPhase() const { return phase == ScrollPhase::momentum ? 2 : 0; }
    bool operator==(const ScrollEvent &) const = default;
  };

  // A press (down) or release of an ordinary key.
  struct Key {
    std::uint16_t keycode = 0;
    bool down = false;
    KeyModifiers flags;
    bool operator==(const Key &) const = default;
  };

  // A modifier key changed; flags is the whole modifier state after the change.
  struct FlagsChanged {
    std::uint16_t keycode = 0;
    KeyModifiers flags;
    bool operator==(const FlagsChanged &) const = default;
  };

  // Open the application at this absolute path.
  struct LaunchApplication {
    std::string path;
    bool operator==(const LaunchApplication &) const = default;
  };

  // Not an event: the rest of the batch posts at this tap.
  struct PostingTapSwitch {
    PostingTap tap = PostingTap::hid;
    bool operator==(const PostingTapSwitch &) const = default;
  };

  using Value = std::variant<MouseEvent, ScrollEvent, Key, FlagsChanged, LaunchApplication, PostingTapSwitch>;
  Value value;

  static InjectedEvent mouse(MouseEvent event) { return {std::move(event)}; }
  static InjectedEvent scroll(ScrollEvent event) { return {std::move(event)}; }
  static InjectedEvent key(std::uint16_t keycode, bool down, KeyModifiers flags) { return {Key{keycode, down, flags}}; }
  static InjectedEvent flagsChanged(std::uint16_t keycode, KeyModifiers flags) {
    return {FlagsChanged{keycode, flags}};
  }
  static InjectedEvent launchApplication(std::string path) { return {LaunchApplication{std::move(path)}}; }
  static InjectedEvent postingTap(PostingTap tap) { return {PostingTapSwitch{tap}}; }

  bool operator==(const InjectedEvent &) const = default;
};

}  // namespace farhand
