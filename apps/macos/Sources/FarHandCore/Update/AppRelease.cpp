/*
 * Decodes a release announcement by passing every member through one AnswerMembers, which gathers
 * the outcome of all the reads.
 */
#include "FarHandCore/Update/AppRelease.h"

#include "FarHandCore/Account/AnswerMembers.h"

namespace farhand {

std::optional<AppRelease> AppRelease::fromJSON(const nlohmann::json &value) {
  AnswerMembers members(value);
  AppRelease release;
  release.version = members.requiredText("version");
  release.build = members.requiredText("build");
  release.minimumOS = members.requiredText("minimumOS");
  release.url = members.requiredText("url");
  release.sha256 = members.requiredText("sha256");
  release.size = members.requiredInteger("size");
  release.notes = members.optionalText("notes");
  release.publishedAt = members.requiredInteger("publishedAt");
  release.critical = members.requiredBool("critical");
  // Checked once after the last read, so a partly filled release is never returned to the caller.
  if (!members.ok()) return std::nullopt;
  return release;
}

}  // namespace farhand
