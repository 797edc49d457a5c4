/*
 * Writes a secret with its privacy markers and schedules a removal that takes effect only while
 * that same write is still the current content.
 */
#include "FarHandCore/Input/ConcealedPasteboard.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "FarHandCore/Input/ClipboardMonitor.h"
#include "FarHandCore/Input/PasteboardMarker.h"

namespace farhand {

void ConcealedPasteboard::write(const std::string &text, platform::Pasteboard &pasteboard,
                                std::chrono::milliseconds lifetime) {
  pasteboard.clearContents();
  // The markers carry empty data, as the convention asks; the KDE hint carries its one value.
  pasteboard.writeText(text, {{std::string(PasteboardMarker::concealed), std::string()},
                              {std::string(PasteboardMarker::transient), std::string()},
                              {std::string(ClipboardMonitor::passwordManagerHint),
                               std::string(ClipboardMonitor::passwordManagerSecret)}});
  // Read after the write so that it stands for exactly this content: if it is 12 here and a later
  // copy makes it 13, the timer leaves the newer content alone.
  const long long written = pasteboard.changeCount();
  QPointer<platform::Pasteboard> target(&pasteboard);
  // Even a lifetime of zero clears from the event loop, after write() has returned.
  QTimer::singleShot(std::max(lifetime, std::chrono::milliseconds(0)), &pasteboard, [target, written] {
    if (!target.isNull() && target->changeCount() == written) target->clearContents();
  });
}

}  // namespace farhand
