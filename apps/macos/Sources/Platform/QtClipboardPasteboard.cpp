/*
 * Adapts Qt's clipboard to the Pasteboard interface, converting between Qt's strings and byte
 * arrays and the standard strings callers use. The single instance is built lazily under the
 * application object, and its constructor hooks the signal that drives the change counter. Reads
 * ask the clipboard each time and keep no copy, so two reads in a row may see different contents.
 */
#include "Platform/QtClipboardPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "FarHandCore/Threading/MainThreadCheck.h"
#include "Platform/PasteboardUnavailable.h"

namespace farhand::platform {

QtClipboardPasteboard &QtClipboardPasteboard::general() {
  MainThreadCheck::require();
  // Checked here because Qt does not: under a plain QCoreApplication, QGuiApplication::clipboard()
  // hands out a clipboard with no window system behind it that crashes on first use.
  auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
  if (application == nullptr) throw PasteboardUnavailable();
  // A QPointer because the application deletes the instance as its child: the pointer then reads
  // null instead of dangling.
  static QPointer<QtClipboardPasteboard> instance;
  if (instance.isNull()) instance = new QtClipboardPasteboard(QGuiApplication::clipboard(), application);
  return *instance;
}

QtClipboardPasteboard::QtClipboardPasteboard(QClipboard *clipboard, QObject *parent)
    : Pasteboard(parent), clipboard_(clipboard) {
  // Naming this as the context object ends the connection when the instance is destroyed. The
  // signal also fires for the other clipboard modes, hence the test.
  connect(clipboard, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
    if (mode == QClipboard::Clipboard) ++changeCount_;
  });
}

std::optional<std::string> QtClipboardPasteboard::plainText() const {
  MainThreadCheck::require();
  if (clipboard_.isNull()) return std::nullopt;
  const QMimeData *content = clipboard_->mimeData(QClipboard::Clipboard);
  // No text gives nullopt, which callers can tell from a text that is present but empty.
  if (content == nullptr || !content->hasText()) return std::nullopt;
  return content->text().toStdString();
}

std::vector<std::string> QtClipboardPasteboard::types() const {
  MainThreadCheck::require();
  std::vector<std::string> names;
  if (clipboard_.isNull()) return names;
  const QMimeData *content = clipboard_->mimeData(QClipboard::Clipboard);
  if (content == nullptr) return names;
  for (const QString &format : content->formats())
    names.push_back(format.toStdString());
  return names;
}

std::optional<std::string> QtClipboardPasteboard::data(std::string_view type) const {
  MainThreadCheck::require();
  if (clipboard_.isNull()) return std::nullopt;
  const QMimeData *content = clipboard_->mimeData(QClipboard::Clipboard);
  // A string_view need not end in a null character, so the size is passed along.
  const QString format = QString::fromUtf8(type.data(), static_cast<qsizetype>(type.size()));
  if (content == nullptr || !content->hasFormat(format)) return std::nullopt;
  return content->data(format).toStdString();
}

void QtClipboardPasteboard::clearContents() {
  MainThreadCheck::require();
  if (!clipboard_.isNull()) clipboard_->clear(QClipboard::Clipboard);
}

void QtClipboardPasteboard::writeText(const std::string &text, const PasteboardFormats &formats) {
  MainThreadCheck::require();
  if (clipboard_.isNull()) return;
  auto *content = new QMimeData;
  content->setText(QString::fromStdString(text));
  for (const auto &[type, bytes] : formats) {
    content->setData(QString::fromStdString(type), QByteArray::fromStdString(bytes));
  }
  // The clipboard takes ownership of content, so it is not deleted here. Text and extra formats
  // travel in one object and replace the old contents together.
  clipboard_->setMimeData(content, QClipboard::Clipboard);
}

}  // namespace farhand::platform
