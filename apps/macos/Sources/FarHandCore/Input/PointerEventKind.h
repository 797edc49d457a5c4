// What one pointer event of the remote-screen view is.
#pragma once

namespace farhand {

enum class PointerEventKind { move, down, up, drag, scroll };

// Whether a position outside the remote picture is pulled onto its edge (true) or the event is
// dropped (false). A release, a drag or a scroll must still reach the host when the pointer has
// left the picture, or a button would stay pressed there.
constexpr bool clampsOutsideVideo(PointerEventKind kind) {
  return kind == PointerEventKind::up || kind == PointerEventKind::drag || kind == PointerEventKind::scroll;
}

}  // namespace farhand
