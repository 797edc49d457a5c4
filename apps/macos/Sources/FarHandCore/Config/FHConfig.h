// The process's one description of how it reaches the service, and the protocol timings it uses.
//
// FHConfig::current() is built once per process, at its first read, from the environment (the
// override variables of BackendOverrides; the tuning switches never supply a value) and never
// changes; every reader gets a copy. A refused override stops the process at once with its message
// on standard error (see BackendOverrides::stopProcess). Plain value; any thread.
#pragma once

#include <QString>
#include <QUrl>
#include <array>
#include <chrono>
#include <optional>

#include "FarHandCore/Config/BackendOverrides.h"
#include "FarHandCore/Config/DevelopmentHooks.h"
#include "FarHandCore/Config/WrittenURL.h"

class FHConfig {
 public:
  using Seconds = std::chrono::duration<double>;
  using Environment = DevelopmentHooks::Environment;

  // The service's built-in API origin: https, no port, no path.
  static constexpr const char *defaultAPIBaseURLString = "https://api.tamberlowen.com";

  // The switches that would tune the configuration, in this order.
  static constexpr std::array<DevelopmentHook, 10> tuningHooks = {
      DevelopmentHook::deviceLabel,       DevelopmentHook::handshakeTimeout, DevelopmentHook::requestTimeout,
      DevelopmentHook::heartbeatInterval, DevelopmentHook::renewInterval,    DevelopmentHook::backoffMinimum,
      DevelopmentHook::backoffMaximum,    DevelopmentHook::iceRestartDelay,  DevelopmentHook::iceFailureGrace,
      DevelopmentHook::icePolicy,
  };

  // Builds a configuration from the eleven values; the signalling URL is derived from the API URL
  // (scheme "ws" when the API scheme as written is exactly "http", else "wss"; the API URL's host
  // and port; path "/ws"). Stops the process when no signalling URL can be formed.
  FHConfig(WrittenURL apiBaseURL, QString deviceLabel, Seconds handshakeTimeout = Seconds(20.0),
           Seconds requestTimeout = Seconds(15.0), Seconds heartbeatInterval = Seconds(15.0),
           Seconds renewInterval = Seconds(300.0), Seconds backoffMinimum = Seconds(0.5),
           Seconds backoffMaximum = Seconds(15.0), Seconds iceRestartDelay = Seconds(3.0),
           Seconds iceFailureGrace = Seconds(45.0), bool forceTURNRelay = false);

  // Account client: base of every REST path.
  WrittenURL apiBaseURL;
  // Signalling client: the WebSocket endpoint.
  WrittenURL signalingURL;
  // This machine's pretty host name, else its static host name, else its kernel host name, else
  // "Linux computer".
  QString deviceLabel;
  // Signalling client: limit for opening the connection and awaiting the service's challenge.
  Seconds handshakeTimeout;
  // Signalling client: limit for each awaited reply.
  Seconds requestTimeout;
  // Signalling client: heartbeat period when the service's greeting names none.
  Seconds heartbeatInterval;
  // Session state machine: session renew interval.
  Seconds renewInterval;
  // Signalling client: first and largest reconnect delay.
  Seconds backoffMinimum;
  Seconds backoffMaximum;
  // Session state machine.
  Seconds iceRestartDelay;
  Seconds iceFailureGrace;
  // Session coordinator: relay-only setting of the state machine.
  bool forceTURNRelay;

  friend bool operator==(const FHConfig &, const FHConfig &) = default;

  // The API URL with its path replaced by "/healthz"; nothing in the system reads it.
  std::optional<QUrl> healthURL() const;

  // The configuration of this process.
  static const FHConfig &current();
  // Builds a configuration from the given variables; stops the process on a refused override.
  static FHConfig fromEnvironment(const Environment &environment);
  // The variables the configuration is built from: the tuning switches' (always none) and the
  // override variables of the process.
  static Environment processEnvironment();

  static const WrittenURL &defaultAPIBaseURL();
  // The label of this machine: deviceLabelFrom over its pretty, static and kernel host names.
  static QString localDeviceLabel();
  // The first name given (pretty host name, static host name, kernel host name), else
  // fallbackDeviceLabel.
  static QString deviceLabelFrom(const std::optional<QString> &pretty, const std::optional<QString> &staticName,
                                 const std::optional<QString> &kernelName);
  static constexpr const char *fallbackDeviceLabel = "Linux computer";

 private:
  static WrittenURL signalingURLFor(const WrittenURL &apiBaseURL);
};
