// The access codes that must never leave this machine through the clipboard: its own and the ones
// it remembers for other machines, each kept in a normalised form so that a code is found in a
// text however it is written (any case, grouped by blanks, dashes, dots or line breaks, O/I/L for
// 0/1, glued to other text).
//
// Any thread: the list is swapped or copied under its lock; normalising and searching happen
// outside it. shared() is the process's one registry; other instances are independent.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace farhand {

class ClipboardSecrets {
 public:
  static ClipboardSecrets &shared();

  ClipboardSecrets() = default;
  ClipboardSecrets(const ClipboardSecrets &) = delete;
  ClipboardSecrets &operator=(const ClipboardSecrets &) = delete;
  ~ClipboardSecrets();

  // Replaces every code; codes that normalise to nothing are left out.
  void replace(const std::vector<std::string> &codes);
  // Whether any stored code occurs in the normalised text. Compares every code at every position
  // over all of its bytes, so the time taken does not tell where or whether a code matched.
  bool contains(std::string_view text) const;

  // Crockford normalisation, then only the 32 symbols of the alphabet kept.
  static std::string normalize(std::string_view text);

 private:
  mutable std::mutex lock_;
  std::vector<std::string> secrets_;
};

}  // namespace farhand
