/*
 * Feeds clipboard changes to the engine by comparing change counts instead of content. poll()
 * reads the text and type names only when the count has moved past lastChangeCount_, then reports
 * the verdict and passes on the payload, if there is one. start(), setEnabled() and apply() each
 * move lastChangeCount_ forward themselves, so the next tick ignores what they skipped or wrote.
 */
#include "FarHandCore/Input/ClipboardMonitor.h"

#include <algorithm>

#include "FarHandCore/Input/PasteboardMarker.h"
#include "FarHandCore/Threading/MainThreadCheck.h"

namespace farhand {

ClipboardMonitor::ClipboardMonitor(ClipboardSyncEngine &engine, platform::Pasteboard &pasteboard,
                                   std::chrono::milliseconds interval, QObject *parent)
    : QObject(parent),
      engine_(engine),
      pasteboard_(pasteboard),
      interval_(interval),
      timer_(this),
      lastChangeCount_(pasteboard.changeCount()) {
  MainThreadCheck::require();
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &ClipboardMonitor::poll);
}

void ClipboardMonitor::start() {
  MainThreadCheck::require();
  timer_.stop();
  lastChangeCount_ = pasteboard_.changeCount();
  timer_.start(interval_);
}

void ClipboardMonitor::stop() {
  MainThreadCheck::require();
  timer_.stop();
}

void ClipboardMonitor::setEnabled(bool enabled) {
  MainThreadCheck::require();
  if (enabled == isEnabled_) return;
  isEnabled_ = enabled;
  lastChangeCount_ = pasteboard_.changeCount();
}

void ClipboardMonitor::poll() {
  MainThreadCheck::require();
  if (!isEnabled_) return;
  const long long count = pasteboard_.changeCount();
  if (count == lastChangeCount_) return;
  // Stored before the content is read, so a change that lands during the reads moves the count
  // again and is looked at on the next tick.
  lastChangeCount_ = count;
  std::optional<std::string> text = pasteboard_.plainText();
  if (!text) {
    if (onLocalChange_) onLocalChange_(ClipboardSyncEngine::LocalVerdict::noText, 0);
    return;
  }
  std::vector<std::string> types = pasteboard_.types();
  // The engine is given type names without their data, so the hint's value is checked here and
  // translated into the concealed marker.
  const bool hintsSecret = std::find(types.begin(), types.end(), passwordManagerHint) != types.end() &&
                           pasteboard_.data(passwordManagerHint) == std::string(passwordManagerSecret);
  if (hintsSecret) types.emplace_back(PasteboardMarker::concealed);
  std::optional<ClipboardTextPayload> payload = engine_.localChange(*text, types);
  if (onLocalChange_) onLocalChange_(engine_.lastLocalVerdict(), text->size());
  if (payload && onOutgoing_) onOutgoing_(*payload);
}

bool ClipboardMonitor::apply(const ClipboardTextPayload &payload) {
  MainThreadCheck::require();
  if (!isEnabled_) return false;
  std::optional<std::string> text = engine_.receive(payload);
  if (!text) return false;
  pasteboard_.clearContents();
  pasteboard_.writeText(*text);
  // Read after both steps, as either may move the count; an earlier value would make the next poll
  // offer the applied text to the engine.
  lastChangeCount_ = pasteboard_.changeCount();
  return true;
}

}  // namespace farhand
