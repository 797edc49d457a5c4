// The general pasteboard over QClipboard's CLIPBOARD selection (never PRIMARY). QClipboard keeps no
// change count, so this counts its changed(Clipboard) signals: our own writes and clears are counted
// at once (the signal is synchronous for them), another client's copy when Qt sees the selection
// owner change.
//
// Main thread only. general() is the process's one instance, made on first use and owned by the
// application object; without a QGuiApplication (none at all, or a plain QCoreApplication) it
// raises PasteboardUnavailable. While the application shuts down the clipboard may go before the
// instance: from then on it reads as empty and writes go nowhere.
#pragma once

#include <QPointer>

#include "FarHandCore/Input/Pasteboard.h"

class QClipboard;

namespace farhand::platform {

class QtClipboardPasteboard final : public Pasteboard {
 public:
  // Raises PasteboardUnavailable without a QGuiApplication.
  static QtClipboardPasteboard &general();

  long long changeCount() const override { return changeCount_; }
  std::optional<std::string> plainText() const override;
  std::vector<std::string> types() const override;
  std::optional<std::string> data(std::string_view type) const override;
  void clearContents() override;
  void writeText(const std::string &text, const PasteboardFormats &formats = {}) override;

 private:
  QtClipboardPasteboard(QClipboard *clipboard, QObject *parent);

  QPointer<QClipboard> clipboard_;
  long long changeCount_ = 0;
};

}  // namespace farhand::platform
