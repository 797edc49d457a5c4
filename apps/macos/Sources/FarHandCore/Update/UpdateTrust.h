// The plain trust rules of self-update: where a download may come from, how large it may be, that
// an offered build is newer than the floor, and the publisher requirement built from a team
// identifier. Stateless; every refusal is an UpdateRefusal. Any thread.
#pragma once

#include <QUrl>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "FarHandCore/Update/AppRelease.h"
#include "FarHandCore/Update/BuildNumber.h"

namespace farhand {

struct UpdateTrust {
  // The largest download accepted (512 MiB).
  static constexpr std::int64_t maximumDownloadBytes = 536'870'912;
  // The application folder inside a release archive and in the staging folders.
  static constexpr const char *appName = "Tamberlowen.app";
  // The application's identifier; every identity check compares against it exactly.
  static constexpr const char *bundleIdentifier = "com.quend.tamberlowen";
  static constexpr const char *notarizationRequirement = "anchor apple generic and notarized";

  // The publisher requirement of a team: refuses noTeamIdentifier for an absent or empty team and
  // invalidTeamIdentifier unless it is exactly ten of 0-9 and A-Z.
  static std::string designatedRequirement(const std::optional<std::string> &teamID);

  // The URL of an https text with a non-empty host and no user name (scheme compared lower-cased).
  // Plain http passes only with allowLoopback and a host of localhost, 127.0.0.1 or ::1; the
  // application never allows it. Refuses insecureSource carrying the text unchanged.
  static QUrl requireSecureSource(const std::string &text, bool allowLoopback);

  // Refuses malformedRelease("size") below 1 and exceedsSizeCap above maximumDownloadBytes.
  static void requireAcceptableSize(std::int64_t size);

  // The candidate's build when it parses and is newer than `running`; otherwise refuses notNewer.
  static BuildNumber requireNewer(const std::optional<std::string> &candidate, const BuildNumber &running);

  // The smaller of the announced size and maximumDownloadBytes.
  static std::int64_t downloadLimit(std::int64_t announced);

  // The release's build parses and is newer than `floor`, and its minimumOS parses and is not newer
  // than `system` (here the running kernel's version: a release names the oldest kernel it runs on).
  static bool isOffered(const AppRelease &release, const BuildNumber &floor, const BuildNumber &system);
};

}  // namespace farhand
