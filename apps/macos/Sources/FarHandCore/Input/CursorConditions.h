// The eight facts about the remote-screen view and the pointer that decide who shows the pointer.
// Plain value, all false at first.
#pragma once

#include "FarHandCore/Input/CursorOwner.h"

namespace farhand {

struct CursorConditions {
  bool attached = false;              // the view is in a window and has a video track
  bool windowActive = false;          // its window has the focus and the application is active
  bool hasPicture = false;            // a frame was shown since the track came and its size is not zero
  bool pointerInsideView = false;     // the pointer is known and inside the view
  bool pointerOverPicture = false;    // ... and inside the rectangle of the remote picture
  bool overLocalControl = false;      // ... and inside a local control floating over the picture
  bool menuTracking = false;          // a menu of the application is open
  bool remoteDragInProgress = false;  // a press the view accepted is still held

  // Remote while the view shows a live picture in the active window, no menu is open, and either a
  // drag that began on the picture continues or the pointer is over the picture and not over a
  // local control. Local otherwise.
  constexpr CursorOwner owner() const {
    const bool pointerOnPicture = pointerInsideView && pointerOverPicture && !overLocalControl;
    const bool remote =
        attached && windowActive && hasPicture && !menuTracking && (remoteDragInProgress || pointerOnPicture);
    return remote ? CursorOwner::remote : CursorOwner::local;
  }

  bool operator==(const CursorConditions &) const = default;
};

}  // namespace farhand
