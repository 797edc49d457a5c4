// The catalogue of development switches, and the one development input that always works: FH_DEBUG.
//
// Whether the switches can be set is decided per executable, not per library: isOn(), value(),
// environment() and areCompiledIn are defined in one small translation unit that each program links.
// Every program links the "off" definitions by default (FarHandCore depends on them), so the released
// application, the tools and the tests report every switch off and no value. Only the development
// application `tamberlowen-dev` links the "on" definitions, which read these variables of the process
// environment (a value counts when it is set and not empty; a flag is on when its value is "1"):
//
//   TOLVANE_DEV_IDENTITY_DIR      identityDirectory: the identity folder (a developer identity, kept in
//                                 owner-only files there; never the keyring)
//   TOLVANE_DEV_CAPTURE_SOURCE    captureSource: "synthetic" streams the test picture instead of the screen
//   TOLVANE_DEV_AUTO_CONNECT      autoConnect: "DEVICEID:ACCESSCODE", connect after launch (controller)
//   TOLVANE_DEV_AUTO_LINK         autoLink: flag, start an account link after launch
//   TOLVANE_DEV_INPUT_SELF_TEST   inputSelfTest: flag, run the input self-test after launch
//   TOLVANE_DEV_LOOPBACK_ICE      loopbackICE: flag, add 127.0.0.1 to every ICE agent (sessions on one machine)
//   TOLVANE_DEV_WIDGET_TREE       widgetTreeFile: a file the main window's widget tree is written to as JSON
//   TOLVANE_DEV_FRAME_TIMES       frameTimes: flag, print a line on standard output for every new remote
//                                 picture painted in the controller's window, with the moments it was
//                                 decoded, converted, taken up by the main thread and painted
//   TOLVANE_DEV_UPDATE_KEYS       updateKeys: "PUBLISHER:NOTARY", two Ed25519 public keys of 64 hexadecimal
//                                 digits each; self-update trusts these throwaway keys instead of the
//                                 compiled-in ones and runs in this program (UpdateAvailability::current)
//
// Every other switch has no variable and stays off in every program. Pure functions and once-made
// constants; any thread.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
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
  loopbackICE,
  widgetTreeFile,
  frameTimes,
  updateKeys,
};

class DevelopmentHooks {
 public:
  // Variable name to value, as the process environment holds them (UTF-8).
  using Environment = std::map<std::string, std::string>;

  static constexpr std::array<DevelopmentHook, 25> allHooks = {
      DevelopmentHook::identityDirectory, DevelopmentHook::devFileIdentity, DevelopmentHook::dumpFrame,
      DevelopmentHook::inputSelfTest,     DevelopmentHook::captureSource,   DevelopmentHook::syntheticSize,
      DevelopmentHook::pasteboardName,    DevelopmentHook::settingsSuite,   DevelopmentHook::autoLink,
      DevelopmentHook::autoConnect,       DevelopmentHook::logFile,         DevelopmentHook::deviceLabel,
      DevelopmentHook::handshakeTimeout,  DevelopmentHook::requestTimeout,  DevelopmentHook::heartbeatInterval,
      DevelopmentHook::renewInterval,     DevelopmentHook::backoffMinimum,  DevelopmentHook::backoffMaximum,
      DevelopmentHook::iceRestartDelay,   DevelopmentHook::iceFailureGrace, DevelopmentHook::icePolicy,
      DevelopmentHook::loopbackICE,       DevelopmentHook::widgetTreeFile,  DevelopmentHook::frameTimes,
      DevelopmentHook::updateKeys,
  };

  // The environment variable that sets a switch in the development application; none for a switch
  // that no program can set.
  static constexpr std::optional<std::string_view> variableName(DevelopmentHook hook) {
    switch (hook) {
      case DevelopmentHook::identityDirectory: return "TOLVANE_DEV_IDENTITY_DIR";
      case DevelopmentHook::captureSource: return "TOLVANE_DEV_CAPTURE_SOURCE";
      case DevelopmentHook::autoConnect: return "TOLVANE_DEV_AUTO_CONNECT";
      case DevelopmentHook::autoLink: return "TOLVANE_DEV_AUTO_LINK";
      case DevelopmentHook::inputSelfTest: return "TOLVANE_DEV_INPUT_SELF_TEST";
      case DevelopmentHook::loopbackICE: return "TOLVANE_DEV_LOOPBACK_ICE";
      case DevelopmentHook::widgetTreeFile: return "TOLVANE_DEV_WIDGET_TREE";
      case DevelopmentHook::frameTimes: return "TOLVANE_DEV_FRAME_TIMES";
      case DevelopmentHook::updateKeys: return "TOLVANE_DEV_UPDATE_KEYS";
      default: return std::nullopt;
    }
  }

  // Whether this program reads the switches at all (true only in the development application).
  static const bool areCompiledIn;

  // A flag switch: its value is exactly "1".
  static bool isOn(DevelopmentHook hook);
  // The switch's value from the process environment; none when unset, empty or not readable here.
  static std::optional<std::string> value(DevelopmentHook hook);
  // The same, looked up in the given environment.
  static std::optional<std::string> value(DevelopmentHook hook, const Environment &environment);
  // The variables of the given switches that are set.
  static Environment environment(const std::vector<DevelopmentHook> &hooks);

  // True when the process was started with FH_DEBUG exactly "1" (no trimming, no other spelling).
  // Read once, at the first call; later changes of the environment have no effect.
  static bool diagnosticsRequested();
  // The same rule applied to a given environment.
  static bool diagnosticsRequested(const Environment &environment);

  static constexpr const char *diagnosticsVariable = "FH_DEBUG";
};
