// The two environment variables that point one process at another instance of the service.
//
// TOLVANE_API_BASE_URL and TOLVANE_WEB_BASE_URL, each checked by BackendURLPolicy. Not cached:
// every reader parses the process environment again, which does not change while the process runs.
// Plain value; any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string_view>
#include <variant>

#include "FarHandCore/Config/BackendURLPolicy.h"
#include "FarHandCore/Config/DevelopmentHooks.h"
#include "FarHandCore/Config/WrittenURL.h"

class BackendOverrides {
 public:
  using Environment = DevelopmentHooks::Environment;

  static constexpr const char *apiVariable = "TOLVANE_API_BASE_URL";
  static constexpr const char *webVariable = "TOLVANE_WEB_BASE_URL";
  // The service's built-in web origin: the API origin's host without its first label "api.".
  static constexpr const char *defaultWebBaseURLString = "https://tamberlowen.com";

  // The accepted overrides; each absent when its variable is unset or blank.
  std::optional<WrittenURL> apiBaseURL;
  std::optional<WrittenURL> webBaseURL;

  friend bool operator==(const BackendOverrides &, const BackendOverrides &) = default;

  // The two variables copied from the process environment when present there.
  static Environment processEnvironment();

  // Trims each value of spaces, other Unicode space separators and tabs (not line breaks), treats
  // an empty result as unset and validates the rest; the API value first, the first refusal wins.
  static std::variant<BackendOverrides, BackendURLPolicy::Rejection> parse(const Environment &environment);

  // parse, or stop the process with the refusal (see stopProcess).
  static BackendOverrides fromEnvironment(const Environment &environment);

  // Hosts of the overrides that name another server than the built-in one, as written, each with
  // ":" and its port when the URL names a port; no host twice.
  QStringList developmentHosts() const;

  // "Using a development server: " and the development hosts; absent when there are none.
  std::optional<QString> developmentBannerText() const;

  // True when the URL has the origin of the text: schemes and hosts equal ignoring case (or both
  // absent), ports both absent or equal. False when the text is not a URL.
  static bool sameOrigin(const WrittenURL &url, const QString &origin);

  // Writes the message and a line feed to standard error, whether diagnostics are on or not, and
  // ends the process at once with exit status 1. For a refused override and a configuration that
  // cannot be formed: the process never runs with an unchecked origin.
  [[noreturn]] static void stopProcess(const QString &message);
};
