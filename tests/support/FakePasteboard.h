// A pasteboard in memory for tests of clipboard sync: copy() stands in for another application's
// copy, and every change (ours or copy()) raises the change count by one, as the real one does.
#pragma once

#include "FarHandCore/Input/Pasteboard.h"

namespace farhand::platform {

class FakePasteboard final : public Pasteboard {
 public:
  // Another application puts content on the pasteboard: optional text plus formats with data.
  void copy(std::optional<std::string> text, const PasteboardFormats &formats = {});

  long long changeCount() const override { return changeCount_; }
  std::optional<std::string> plainText() const override { return text_; }
  std::vector<std::string> types() const override;
  std::optional<std::string> data(std::string_view type) const override;
  void clearContents() override;
  void writeText(const std::string &text, const PasteboardFormats &formats = {}) override;

  int writes() const { return writes_; }

 private:
  std::optional<std::string> text_;
  std::vector<std::pair<std::string, std::string>> formats_;
  long long changeCount_ = 0;
  int writes_ = 0;
};

}  // namespace farhand::platform
