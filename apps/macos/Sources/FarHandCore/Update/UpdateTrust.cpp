/*
 * Decides whether a release may be offered, where it may be fetched from and how large it may be,
 * and builds the signature requirement that UpdateVerifier later checks through the policy. The
 * functions share no state; a broken rule is thrown as an UpdateRefusal, except in isOffered,
 * which answers false.
 */
#include "FarHandCore/Update/UpdateTrust.h"

#include <algorithm>

#include "FarHandCore/Update/UpdateRefusal.h"

namespace farhand {

std::string UpdateTrust::designatedRequirement(const std::optional<std::string> &teamID) {
  if (!teamID || teamID->empty()) throw UpdateRefusal::noTeamIdentifier();
  // The team is pasted into a quoted literal below, so a quotation mark in it would end the
  // literal early and change the requirement.
  const bool wellFormed = teamID->size() == 10 && std::all_of(teamID->begin(), teamID->end(), [](char c) {
                            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
                          });
  if (!wellFormed) throw UpdateRefusal::invalidTeamIdentifier();
  return std::string("anchor apple generic and identifier \"") + bundleIdentifier +
         "\" and certificate 1[field.1.2.840.113635.100.6.2.6] exists and certificate "
         "leaf[field.1.2.840.113635.100.6.1.13] exists and certificate leaf[subject.OU] = \"" +
         *teamID + "\"";
}

QUrl UpdateTrust::requireSecureSource(const std::string &text, bool allowLoopback) {
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  const QString host = url.host();
  bool accepted = url.isValid() && !host.isEmpty() && url.userName().isEmpty();
  // An https URL skips this block, so the loopback exception can only admit plain http and never
  // narrows https.
  if (accepted && scheme != "https") {
    accepted = allowLoopback && scheme == "http" && (host == "localhost" || host == "127.0.0.1" || host == "::1");
  }
  if (!accepted) throw UpdateRefusal::insecureSource(text);
  return url;
}

void UpdateTrust::requireAcceptableSize(std::int64_t size) {
  if (size < 1) throw UpdateRefusal::malformedRelease("size");
  if (size > maximumDownloadBytes) throw UpdateRefusal::exceedsSizeCap(size);
}

BuildNumber UpdateTrust::requireNewer(const std::optional<std::string> &candidate, const BuildNumber &running) {
  if (candidate) {
    // The comparison is strict: a candidate equal to the running build is refused like an absent
    // or unparsable one.
    if (auto build = BuildNumber::parse(*candidate); build && running < *build) return *build;
  }
  throw UpdateRefusal::notNewer(candidate, running.description());
}

std::int64_t UpdateTrust::downloadLimit(std::int64_t announced) { return std::min(announced, maximumDownloadBytes); }

}  // namespace farhand

namespace farhand {

bool UpdateTrust::isOffered(const AppRelease &release, const BuildNumber &floor, const BuildNumber &system) {
  const auto build = BuildNumber::parse(release.build);
  const auto minimum = BuildNumber::parse(release.minimumOS);
  // The two bounds differ at equality: a build equal to the floor is not offered, but a minimumOS
  // equal to the system is accepted.
  return build && floor < *build && minimum && !(system < *minimum);
}

}  // namespace farhand
