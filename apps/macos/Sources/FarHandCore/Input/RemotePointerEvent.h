// One pointer event of the remote-screen view, ready for the remote input sender. Plain value.
#pragma once

#include <QSizeF>

#include "FarHandCore/Input/KeyModifiers.h"
#include "FarHandCore/Input/MouseButton.h"
#include "FarHandCore/Input/PointerEventKind.h"
#include "FarHandCore/Input/ScrollPhase.h"
#include "FarHandCore/Transport/RemotePointerSample.h"

namespace farhand {

struct RemotePointerEvent {
  RemotePointerSample sample;
  PointerEventKind kind = PointerEventKind::move;
  MouseButton button = MouseButton::left;  // left for moves and scrolls
  int clickCount = 1;                      // at least 1
  QSizeF scrollDelta;                      // remote pixels; width horizontal, height vertical
  ScrollPhase scrollPhase = ScrollPhase::changed;
  KeyModifiers modifiers;

  bool operator==(const RemotePointerEvent &other) const {
    return sample == other.sample && kind == other.kind && button == other.button && clickCount == other.clickCount &&
           scrollDelta.width() == other.scrollDelta.width() && scrollDelta.height() == other.scrollDelta.height() &&
           scrollPhase == other.scrollPhase && modifiers == other.modifiers;
  }
};

}  // namespace farhand
