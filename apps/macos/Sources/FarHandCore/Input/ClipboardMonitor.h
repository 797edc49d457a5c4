// Mirrors the local clipboard's plain text through a ClipboardSyncEngine: every `interval` it looks
// at the pasteboard's change count and, after a change, hands the text and its type names to the
// engine; a payload the engine lets through goes to onOutgoing. apply() puts a received text on the
// pasteboard when the engine accepts it.
//
// Main thread only, checked at every entry.
// Idle until start(); the poll timer belongs to the monitor and dies with it.
// isEnabled gates polling and applying, independent of the timer: a disabled running monitor ticks
// and does nothing. Content carrying "x-kde-passwordManagerHint" = "secret" is handed to the engine
// as concealed. Never logs clipboard text.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <string_view>

#include "FarHandCore/Input/ClipboardSyncEngine.h"
#include "FarHandCore/Input/ClipboardTextPayload.h"
#include "FarHandCore/Input/Pasteboard.h"
#include "FarHandCore/Threading/MainThreadCheck.h"

namespace farhand {

class ClipboardMonitor : public QObject {
  Q_OBJECT

 public:
  // The hint password managers and clipboard managers on X use for secret content.
  static constexpr std::string_view passwordManagerHint = "x-kde-passwordManagerHint";
  static constexpr std::string_view passwordManagerSecret = "secret";
  // The period the session uses.
  static constexpr std::chrono::milliseconds defaultInterval{600};

  // `engine` and `pasteboard` must outlive the monitor (the program's assembly chooses the
  // pasteboard: the system's in the application). Reads the pasteboard's change count now.
  ClipboardMonitor(ClipboardSyncEngine &engine, platform::Pasteboard &pasteboard, std::chrono::milliseconds interval,
                   QObject *parent = nullptr);

  // (Re)starts the poll timer, first tick one interval from now. What was copied before the start
  // is not sent.
  void start();
  void stop();
  bool isRunning() const { return timer_.isActive(); }

  // Puts a received payload's text on the pasteboard when enabled and the engine accepts it; true
  // when the pasteboard was written. The applied text is not taken for a local change afterwards.
  bool apply(const ClipboardTextPayload &payload);

  bool isEnabled() const { return isEnabled_; }
  // Switching re-reads the change count, so nothing copied while sync was off is sent later.
  void setEnabled(bool enabled);

  // Receives each payload to send to the peer.
  void setOnOutgoing(std::function<void(const ClipboardTextPayload &)> onOutgoing) {
    MainThreadCheck::require();
    onOutgoing_ = std::move(onOutgoing);
  }

  // Diagnostics: told of every local change looked at, with what became of it (never the text).
  void setOnLocalChange(std::function<void(ClipboardSyncEngine::LocalVerdict, std::size_t bytes)> onLocalChange) {
    MainThreadCheck::require();
    onLocalChange_ = std::move(onLocalChange);
  }

  // One tick of the timer: looks at the pasteboard once (the timer calls this; tests may too).
  void poll();

  long long lastChangeCount() const { return lastChangeCount_; }
  std::chrono::milliseconds interval() const { return interval_; }

 private:
  ClipboardSyncEngine &engine_;
  bool isEnabled_ = true;
  std::function<void(const ClipboardTextPayload &)> onOutgoing_;
  std::function<void(ClipboardSyncEngine::LocalVerdict, std::size_t)> onLocalChange_;
  platform::Pasteboard &pasteboard_;
  std::chrono::milliseconds interval_;
  QTimer timer_;
  long long lastChangeCount_;
};

}  // namespace farhand
