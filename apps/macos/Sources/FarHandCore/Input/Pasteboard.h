// The system clipboard as clipboard sync and the concealed write see it: one selection (on X the
// CLIPBOARD selection, never PRIMARY), a change count of our own that rises with every change of
// its content (ours, synchronously, and other applications', once the change is seen), the type
// names on it and its plain text.
//
// Main thread only. A QObject so that work scheduled against a pasteboard (the concealed write's
// clearing) dies with it.
#pragma once

#include <QObject>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace farhand::platform {

// Extra formats written beside the plain text: type name and data.
using PasteboardFormats = std::vector<std::pair<std::string, std::string>>;

class Pasteboard : public QObject {
 public:
  using QObject::QObject;

  virtual long long changeCount() const = 0;
  // The plain text (UTF-8), none when the content has no text (an image, nothing at all).
  virtual std::optional<std::string> plainText() const = 0;
  // The type names of the content; empty when there is none.
  virtual std::vector<std::string> types() const = 0;
  // The data under one type name, none when the content does not carry it.
  virtual std::optional<std::string> data(std::string_view type) const = 0;
  // Empties the pasteboard.
  virtual void clearContents() = 0;
  // Replaces the content by one item: the text as plain text and the extra formats.
  virtual void writeText(const std::string &text, const PasteboardFormats &formats = {}) = 0;
};

}  // namespace farhand::platform
