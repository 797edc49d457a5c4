// "clipboard_text": a clipboard text, the origin id of the sending side and the text's content
// hash (standard base64 of its SHA-256). The text never appears in description().
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace farhand {

struct ClipboardTextPayload {
  static constexpr std::string_view typeName = "ClipboardTextPayload";

  std::string text;
  std::string originId;
  std::string hash;

  // "clipboard_text(originId: <id>, hash: <first 8>…, <n> bytes, text: <redacted>)"
  std::string description() const;

  nlohmann::json toJson() const;
  static ClipboardTextPayload fromJson(const nlohmann::json &json);
  bool operator==(const ClipboardTextPayload &) const = default;
};

}  // namespace farhand
