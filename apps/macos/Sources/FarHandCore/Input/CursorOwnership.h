// Applies the cursor-owner rule for one remote-screen view: hides the system pointer while the
// host's cursor is drawn, shows it again when the local pointer takes over, and announces changes.
//
// Main thread only, checked at every entry. Callbacks run synchronously inside update() and
// surrender(). Hide and unhide
// alternate, starting with a hide, so the override-cursor stack stays balanced. The pointer is
// hidden or shown before onChange runs. The owning view surrenders when it goes away.
#pragma once

#include <functional>

#include "FarHandCore/Input/CursorConditions.h"
#include "FarHandCore/Input/CursorOwner.h"

namespace farhand {

class CursorOwnership {
 public:
  // Hides with a blank application override cursor and shows by restoring it.
  CursorOwnership();
  CursorOwnership(std::function<void()> hide, std::function<void()> unhide);
  CursorOwnership(const CursorOwnership &) = delete;
  CursorOwnership &operator=(const CursorOwnership &) = delete;

  const CursorConditions &conditions() const { return conditions_; }
  CursorOwner owner() const { return owner_; }
  bool isNativeCursorHidden() const { return nativeCursorHidden_; }

  void setOnChange(std::function<void(CursorOwner)> onChange);

  // Hands change a copy of the current conditions and applies the result.
  void update(const std::function<void(CursorConditions &)> &change);
  // Applies all-false conditions: the local pointer, shown.
  void surrender();

 private:
  void apply(const CursorConditions &conditions);

  CursorConditions conditions_;
  CursorOwner owner_ = CursorOwner::local;
  std::function<void(CursorOwner)> onChange_;
  std::function<void()> hideNativeCursor_;
  std::function<void()> unhideNativeCursor_;
  bool nativeCursorHidden_ = false;
};

}  // namespace farhand
