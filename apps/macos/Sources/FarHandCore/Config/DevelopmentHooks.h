// The catalogue of development switches, and the one development input that works: FH_DEBUG.
//
// Every switch reports off and carries no value in this build; the catalogue stays because the
// configuration and the application ask it. Pure functions and once-made constants; any thread.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

// One development switch. Declaration order is the catalogue order.
enum class DevelopmentHook {
  identityDirectory,
  devFileIdentity,
  dumpFrame,
  inputSelfTest,
  captureSource,
  syntheticSize,
  pasteboardName,
  settingsSuite,
  autoLink,
  autoConnect,
  logFile,
  deviceLabel,
  handshakeTimeout,
  requestTimeout,
  heartbeatInterval,
  renewInterval,
  backoffMinimum,
  backoffMaximum,
  iceRestartDelay,
  iceFailureGrace,
  icePolicy,
};

class DevelopmentHooks {
 public:
  // Variable name to value, as the process environment holds them (UTF-8).
  using Environment = std::map<std::string, std::string>;

  static constexpr std::array<DevelopmentHook, 21> allHooks = {
      DevelopmentHook::identityDirectory, DevelopmentHook::devFileIdentity, DevelopmentHook::dumpFrame,
      DevelopmentHook::inputSelfTest,     DevelopmentHook::captureSource,   DevelopmentHook::syntheticSize,
      DevelopmentHook::pasteboardName,    DevelopmentHook::settingsSuite,   DevelopmentHook::autoLink,
      DevelopmentHook::autoConnect,       DevelopmentHook::logFile,         DevelopmentHook::deviceLabel,
      DevelopmentHook::handshakeTimeout,  DevelopmentHook::requestTimeout,  DevelopmentHook::heartbeatInterval,
      DevelopmentHook::renewInterval,     DevelopmentHook::backoffMinimum,  DevelopmentHook::backoffMaximum,
      DevelopmentHook::iceRestartDelay,   DevelopmentHook::iceFailureGrace, DevelopmentHook::icePolicy,
  };

  // No switch is compiled into this build.
  static constexpr bool areCompiledIn = false;

  static bool isOn(DevelopmentHook) { return false; }
  static std::optional<std::string> value(DevelopmentHook) { return std::nullopt; }
  static std::optional<std::string> value(DevelopmentHook, const Environment &) { return std::nullopt; }
  // The variables of the given switches that are set: always none.
  static Environment environment(const std::vector<DevelopmentHook> &) { return {}; }

  // True when the process was started with FH_DEBUG exactly "1" (no trimming, no other spelling).
  // Read once, at the first call; later changes of the environment have no effect.
  static bool diagnosticsRequested();
  // The same rule applied to a given environment.
  static bool diagnosticsRequested(const Environment &environment);

  static constexpr const char *diagnosticsVariable = "FH_DEBUG";
};
