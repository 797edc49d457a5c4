/*
 * Makes random nine-digit IDs and reduces free text to that form. The QString canonicalize holds
 * the one loop that decides what a digit is; the UTF-8 overload converts and calls it, and both
 * formatted overloads build on the result. isStrict stands apart: it converts nothing and allows
 * no separators.
 */
#include "FarHandCore/Identity/DeviceID.h"

#include <QList>
#include <QStringView>

#include "FarHandCore/Identity/SecureRandom.h"

std::string DeviceID::generateLocal(RandomByteSource &source) {
  std::string digits;
  // The draw gives 0 to 8, so adding 1 yields a first digit from 1 to 9.
  digits += static_cast<char>('0' + SecureRandom::uniform(9, source) + 1);
  for (int i = 1; i < digitCount; ++i)
    digits += static_cast<char>('0' + SecureRandom::uniform(10, source));
  return digits;
}

std::optional<QString> DeviceID::canonicalize(const QString &text) {
  QString digits;
  // Goes by code points, since some scripts' digits take two UTF-16 units and would not be
  // recognised by halves.
  for (const char32_t codePoint : text.toUcs4()) {
    switch (QChar::category(codePoint)) {
      case QChar::Number_DecimalDigit:
        digits += QChar(u'0' + QChar::digitValue(codePoint));
        break;
      case QChar::Number_Letter:
      case QChar::Number_Other:
        return std::nullopt;
      default:
        break;
    }
    // Stops at the tenth digit, however long the text is.
    if (digits.size() > digitCount) return std::nullopt;
  }
  if (digits.size() != digitCount) return std::nullopt;
  return digits;
}

std::optional<std::string> DeviceID::canonicalize(std::string_view text) {
  const auto digits = canonicalize(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  if (!digits) return std::nullopt;
  return digits->toStdString();
}

QString DeviceID::formatted(const QString &text) {
  const auto digits = canonicalize(text);
  if (!digits) return text;
  return digits->mid(0, 3) + u' ' + digits->mid(3, 3) + u' ' + digits->mid(6, 3);
}

std::string DeviceID::formatted(std::string_view text) {
  const auto digits = canonicalize(text);
  if (!digits) return std::string(text);
  return digits->substr(0, 3) + ' ' + digits->substr(3, 3) + ' ' + digits->substr(6, 3);
}

bool DeviceID::isStrict(std::string_view text) {
  if (text.size() != static_cast<std::size_t>(digitCount)) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}
