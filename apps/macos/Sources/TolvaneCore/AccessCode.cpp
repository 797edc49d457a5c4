/*
 * Makes, checks and groups access codes, leaning on CrockfordBase32 for the alphabet and the
 * normalising. A generated code is checked but handed on untouched, while typed text comes back
 * normalised.
 */
#include "TolvaneCore/AccessCode.h"

#include "TolvaneCore/CoreBoundary.h"
#include "TolvaneCore/CrockfordBase32.h"
#include "TolvaneCore/UnicodeText.h"
#include "tolvane_core.h"

namespace TolvaneCore {
namespace {

struct GenerateResult {
  std::string accessCode;
};
void from_json(const nlohmann::json &json, GenerateResult &result) { json.at("accessCode").get_to(result.accessCode); }

}  // namespace

std::string AccessCode::generate() { return generate(&tolvane_access_code_generate); }

std::string AccessCode::generate(char *(*produce)()) {
  GenerateResult result = CoreBoundary::call<GenerateResult>(produce);
  // Decoded only as a check: the symbols are dropped once their count is known to be 12.
  auto symbols = CrockfordBase32::decodeSymbols(result.accessCode);
  if (!symbols || symbols->size() != length) {
    throw TolvaneCoreError("the shared core produced " + result.accessCode);
  }
  return std::move(result.accessCode);
}

std::optional<std::string> AccessCode::canonicalize(std::string_view text) {
  std::string normalized = CrockfordBase32::normalize(text);
  // Counts characters, not bytes, so a multi-byte character counts as one.
  if (UnicodeText::characters(UnicodeText::decode(normalized)).size() != length) return std::nullopt;
  if (!CrockfordBase32::isValid(normalized)) return std::nullopt;
  return normalized;
}

std::string AccessCode::formatted(std::string_view text) {
  const std::u32string normalized = UnicodeText::decode(CrockfordBase32::normalize(text));
  std::u32string out;
  std::size_t inGroup = 0;
  for (std::u32string_view character : UnicodeText::characters(normalized)) {
    // The dash waits for the next character, so none trails: 12 characters give 4-4-4, 5 give 4-1.
    if (inGroup == groupSize) {
      out.push_back(U'-');
      inGroup = 0;
    }
    out.append(character);
    ++inGroup;
  }
  return UnicodeText::encode(out);
}

}  // namespace TolvaneCore
