// "clipboard_text": a clipboard text, the origin id of the sending side and the text's content
// hash (standard base64 of its SHA-256). Neither the text nor its hash appears in description().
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

  // "clipboard_text(originId: <id>, <n> bytes, text: <redacted>)": neither the text nor any part
  // of its hash.
  std::string description() const;

  nlohmann::json toJson() const;
  static ClipboardTextPayload fromJson(const nlohmann::json &json);
  bool operator==(const ClipboardTextPayload &) const = default;
};

}  // namespace farhand
