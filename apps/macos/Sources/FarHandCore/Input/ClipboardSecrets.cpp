/*
 * Finds access codes in clipboard text by reducing both to the same alphabet and searching for one
 * inside the other. replace() and contains() both go through normalize(), which is what makes
 * their symbols comparable. Lists that are no longer needed, including the working copy of a
 * search, are overwritten before they are released.
 */
#include "FarHandCore/Input/ClipboardSecrets.h"

#include <algorithm>

#include "TolvaneCore/CrockfordBase32.h"

namespace farhand {
namespace {

void wipe(std::vector<std::string> &codes) {
  for (std::string &code : codes)
    std::fill(code.begin(), code.end(), '\0');
  codes.clear();
}

}  // namespace

ClipboardSecrets &ClipboardSecrets::shared() {
  static ClipboardSecrets instance;
  return instance;
}

ClipboardSecrets::~ClipboardSecrets() { wipe(secrets_); }

std::string ClipboardSecrets::normalize(std::string_view text) {
  const std::string normalized = TolvaneCore::CrockfordBase32::normalize(text);
  const auto &alphabet = TolvaneCore::CrockfordBase32::alphabet();
  std::string kept;
  kept.reserve(normalized.size());
  for (const char symbol : normalized) {
    if (std::find(alphabet.begin(), alphabet.end(), symbol) != alphabet.end()) kept.push_back(symbol);
  }
  return kept;
}

void ClipboardSecrets::replace(const std::vector<std::string> &codes) {
  std::vector<std::string> fresh;
  for (const std::string &code : codes) {
    std::string normalized = normalize(code);
    if (!normalized.empty()) fresh.push_back(std::move(normalized));
  }
  {
    const std::lock_guard guard(lock_);
    // The swap leaves the previous codes in fresh, so the wipe below overwrites the retired list
    // after the lock is released.
    secrets_.swap(fresh);
  }
  wipe(fresh);
}

bool ClipboardSecrets::contains(std::string_view text) const {
  std::vector<std::string> codes;
  {
    const std::lock_guard guard(lock_);
    codes = secrets_;
  }
  if (codes.empty()) return false;
  const std::string normalized = normalize(text);
  bool found = false;
  for (const std::string &code : codes) {
    if (code.size() > normalized.size()) continue;
    // Slides the code over the text: 4 symbols in a text of 6 are compared at starts 0, 1 and 2.
    for (std::size_t start = 0; start + code.size() <= normalized.size(); ++start) {
      unsigned char difference = 0;
      for (std::size_t index = 0; index < code.size(); ++index) {
        // XOR gives 0 only for equal bytes and OR keeps every bit once set, so difference ends at
        // 0 only if the whole window matches.
        difference |= static_cast<unsigned char>(code[index] ^ normalized[start + index]);
      }
      found |= difference == 0;
    }
  }
  wipe(codes);
  return found;
}

}  // namespace farhand
