// The letter of the account avatar: the first character (extended grapheme cluster) of the name
// whose first code point is a letter or a number by its Unicode general category, in its full
// upper-case mapping ("ß" gives "SS", a decomposed "e" + U+0301 gives "E" + U+0301, the whole
// cluster); "?" when no character qualifies (empty, only punctuation, symbols or spaces).
// Pure; any thread.
#pragma once

#include <QString>

namespace farhand {

class AccountAvatarLetter {
 public:
  AccountAvatarLetter() = delete;

  static QString of(const QString &name);
};

}  // namespace farhand
