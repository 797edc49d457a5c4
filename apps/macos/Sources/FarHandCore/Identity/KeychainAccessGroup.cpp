/*
 * Derives the access group from a team identifier and keeps the running code's answer from the
 * first call on.
 */
#include "FarHandCore/Identity/KeychainAccessGroup.h"

#include <QString>

#include "FarHandCore/Config/BlankTrimming.h"

std::optional<std::string> KeychainAccessGroup::named(const std::optional<std::string> &teamID) {
  if (!teamID) return std::nullopt;
  const QString text = BlankTrimming::trimmed(QString::fromStdString(*teamID));
  // Tested after trimming, so a blank identifier cannot give a group that starts with a dot.
  if (text.isEmpty()) return std::nullopt;
  return text.toStdString() + "." + appIdentifier;
}

const std::optional<std::string> &KeychainAccessGroup::current() {
  static const std::optional<std::string> group = named(teamIdentifierOfRunningCode());
  return group;
}
