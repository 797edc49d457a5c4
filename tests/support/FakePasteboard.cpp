/*
 * Keeps one optional plain text and a list of named formats in memory; a copy, clear or write
 * replaces both at once and raises the change count a single step.
 */
#include "FakePasteboard.h"

namespace farhand::platform {

namespace {
constexpr std::string_view kPlainText = "text/plain";
}

void FakePasteboard::copy(std::optional<std::string> text, const PasteboardFormats &formats) {
  text_ = std::move(text);
  formats_ = formats;
  ++changeCount_;
}

std::vector<std::string> FakePasteboard::types() const {
  std::vector<std::string> names;
  if (text_) names.emplace_back(kPlainText);
  for (const auto &format : formats_)
    names.push_back(format.first);
  return names;
}

std::optional<std::string> FakePasteboard::data(std::string_view type) const {
  // The plain text wins over a format of the same name; with no text set, the formats are still
  // searched for that name.
  if (type == kPlainText && text_) return text_;
  for (const auto &[name, bytes] : formats_) {
    if (name == type) return bytes;
  }
  return std::nullopt;
}

void FakePasteboard::clearContents() {
  text_.reset();
  formats_.clear();
  ++changeCount_;
}

void FakePasteboard::writeText(const std::string &text, const PasteboardFormats &formats) {
  text_ = text;
  formats_ = formats;
  ++changeCount_;
  ++writes_;
}

}  // namespace farhand::platform
