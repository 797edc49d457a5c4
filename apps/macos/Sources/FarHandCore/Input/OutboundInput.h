// One piece of controller input to send to the host: what the remote input sender produces and
// the peer session puts on a data channel. A move travels as "mouse_move" on "hi" (the session adds
// its sequence number); every other case on "ctrl" with its payload. Plain value; any thread.
#pragma once

#include <string_view>
#include <variant>

#include "FarHandCore/Input/ClickPayload.h"
#include "FarHandCore/Input/ClipboardTextPayload.h"
#include "FarHandCore/Input/GesturePayload.h"
#include "FarHandCore/Input/KeyPayload.h"
#include "FarHandCore/Input/MouseButtonPayload.h"
#include "FarHandCore/Input/ScrollPayload.h"

namespace farhand {

struct OutboundInput {
  struct Move {
    double x = 0;  // normalised picture coordinates
    double y = 0;
    bool operator==(const Move &) const = default;
  };
  struct Down {
    MouseButtonPayload payload;
    bool operator==(const Down &) const = default;
  };
  struct Up {
    MouseButtonPayload payload;
    bool operator==(const Up &) const = default;
  };
  struct Drag {
    MouseButtonPayload payload;
    bool operator==(const Drag &) const = default;
  };
  struct Click {
    ClickPayload payload;
    bool operator==(const Click &) const = default;
  };
  struct Scroll {
    ScrollPayload payload;
    bool operator==(const Scroll &) const = default;
  };
  struct Key {
    bool down = false;
    KeyPayload payload;
    bool operator==(const Key &) const = default;
  };
  struct Gesture {
    GesturePayload payload;
    bool operator==(const Gesture &) const = default;
  };
  struct Clipboard {
    ClipboardTextPayload payload;
    bool operator==(const Clipboard &) const = default;
  };
  struct Reset {
    bool operator==(const Reset &) const = default;
  };
  using Case = std::variant<Move, Down, Up, Drag, Click, Scroll, Key, Gesture, Clipboard, Reset>;

  Case value;

  // "mouse_move", "mouse_down", ..., "key_down" or "key_up", ..., "input_reset".
  std::string_view messageType() const;
  // "hi" for a move, "ctrl" for every other case.
  std::string_view channel() const;

  bool operator==(const OutboundInput &) const = default;
};

}  // namespace farhand
