// The controller's session chords. On this platform they are one family a desktop leaves alone and
// that keyboard capture already treats as its escape: Ctrl+Alt+Super with K (keyboard capture on and
// off), T (toolbar hidden or shown) and Q (end the session). They are registered on the window, so
// they work while the toolbar is faded.
#pragma once

#include <QKeySequence>
#include <QString>

namespace FarHand {

struct SessionShortcuts {
  static QKeySequence keyboardCapture() { return QKeySequence(Qt::CTRL | Qt::ALT | Qt::META | Qt::Key_K); }
  static QKeySequence toolbar() { return QKeySequence(Qt::CTRL | Qt::ALT | Qt::META | Qt::Key_T); }
  static QKeySequence endSession() { return QKeySequence(Qt::CTRL | Qt::ALT | Qt::META | Qt::Key_Q); }

  // As the help texts write them.
  static constexpr const char *keyboardCaptureText = "Ctrl+Alt+Super+K";
  static constexpr const char *toolbarText = "Ctrl+Alt+Super+T";
  static constexpr const char *endSessionText = "Ctrl+Alt+Super+Q";
};

}  // namespace FarHand
