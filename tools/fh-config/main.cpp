// Prints the service configuration built from this process's environment, one "key=value" line
// each: apiBaseURL, signalingURL, deviceLabel, then webBaseURL (the accepted web override) and
// banner only when present. A refused override stops the process with its message on standard
// error and exit status 1, exactly as the application would.
//
//   fh-config        (takes no arguments; --help prints this usage)
#include <cstdio>

#include "../ToolCommandLine.h"
#include "FarHandCore/Config/BackendOverrides.h"
#include "FarHandCore/Config/FHConfig.h"

namespace {

void print(const char *key, const QString &value) { std::printf("%s=%s\n", key, value.toUtf8().constData()); }

}  // namespace

int main(int argc, char **argv) {
  constexpr const char *usage = "usage: fh-config   (prints the service configuration of this environment)\n";
  if (const auto done = ToolCommandLine::answerHelp(argc, argv, usage)) return *done;
  if (const auto refused = ToolCommandLine::refuseUnknownOption(argc, argv, "fh-config", {})) return *refused;
  if (argc > 1) {
    std::fputs(usage, stderr);
    return 2;
  }
  const FHConfig &configuration = FHConfig::current();
  const BackendOverrides overrides = BackendOverrides::fromEnvironment(BackendOverrides::processEnvironment());
  print("apiBaseURL", configuration.apiBaseURL.text());
  print("signalingURL", configuration.signalingURL.text());
  print("deviceLabel", configuration.deviceLabel);
  if (overrides.webBaseURL) print("webBaseURL", overrides.webBaseURL->text());
  if (const auto banner = overrides.developmentBannerText()) print("banner", *banner);
  return 0;
}
