#include "FarHandCore/Identity/KeychainAccessGroup.h"

#include <QString>

std::optional<std::string> KeychainAccessGroup::named(const std::optional<std::string> &teamID) {
  if (!teamID) return std::nullopt;
  const QString text = QString::fromStdString(*teamID);
  const auto isBlank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && isBlank(text[begin]))
    ++begin;
  while (end > begin && isBlank(text[end - 1]))
    --end;
  if (begin == end) return std::nullopt;
  return text.mid(begin, end - begin).toStdString() + "." + appIdentifier;
}

const std::optional<std::string> &KeychainAccessGroup::current() {
  static const std::optional<std::string> group = named(teamIdentifierOfRunningCode());
  return group;
}
