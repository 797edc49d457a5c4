/*
 * Decodes the name, walks its characters in order and returns the first usable one in upper case.
 */
#include "FarHand/Account/AccountAvatarLetter.h"

#include <QChar>

#include "TolvaneCore/UnicodeText.h"

namespace farhand {

QString AccountAvatarLetter::of(const QString &name) {
  const auto text = TolvaneCore::UnicodeText::decode(name.toStdString());
  for (const auto character : TolvaneCore::UnicodeText::characters(text)) {
    // The empty test must come first, because front() needs an element. For "(bo)" the bracket is
    // skipped and "B" is returned.
    if (character.empty() || !QChar::isLetterOrNumber(static_cast<char32_t>(character.front()))) continue;
    return QString::fromStdString(TolvaneCore::UnicodeText::encode(TolvaneCore::UnicodeText::uppercased(character)));
  }
  return QStringLiteral("?");
}

}  // namespace farhand
