/*
 * Turns changes in the cursor conditions into at most one hide or unhide and at most one
 * announcement. Both update() and surrender() end in apply(), which stores the conditions, asks
 * them for the owner and acts only where the answer differs from what is already in effect.
 */
#include "FarHandCore/Input/CursorOwnership.h"

#include <QCursor>
#include <QGuiApplication>

#include "FarHandCore/Threading/MainThreadCheck.h"

namespace farhand {

CursorOwnership::CursorOwnership()
    : CursorOwnership([] { QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor)); },
                      [] { QGuiApplication::restoreOverrideCursor(); }) {
  MainThreadCheck::require();
}

CursorOwnership::CursorOwnership(std::function<void()> hide, std::function<void()> unhide)
    : hideNativeCursor_(std::move(hide)), unhideNativeCursor_(std::move(unhide)) {
  MainThreadCheck::require();
}

void CursorOwnership::setOnChange(std::function<void(CursorOwner)> onChange) {
  MainThreadCheck::require();
  onChange_ = std::move(onChange);
}

void CursorOwnership::update(const std::function<void(CursorConditions &)> &change) {
  MainThreadCheck::require();
  CursorConditions copy = conditions_;
  change(copy);
  apply(copy);
}

void CursorOwnership::surrender() {
  MainThreadCheck::require();
  apply(CursorConditions{});
}

void CursorOwnership::apply(const CursorConditions &conditions) {
  conditions_ = conditions;
  const CursorOwner next = conditions.owner();
  // Qt stacks override cursors, so a second hide would need a second restore; the flag keeps
  // repeated updates with the same owner from pushing again.
  if (next == CursorOwner::remote && !nativeCursorHidden_) {
    nativeCursorHidden_ = true;
    hideNativeCursor_();
  } else if (next == CursorOwner::local && nativeCursorHidden_) {
    nativeCursorHidden_ = false;
    unhideNativeCursor_();
  }
  // owner_ is set before the callback, so a callback that reads owner() sees the new value.
  if (next == owner_) return;
  owner_ = next;
  if (onChange_) onChange_(next);
}

}  // namespace farhand
