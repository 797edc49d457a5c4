// This machine's names, as systemd-hostnamed keeps them.
//
// The pretty name is PRETTY_HOSTNAME in /etc/machine-info; the static name is /etc/hostname.
// Reads files only (works without a running hostnamed or a D-Bus system bus). Any thread.
#pragma once

#include <QString>
#include <optional>

class HostName {
 public:
  // The pretty host name, or none when unset, empty or unreadable.
  static std::optional<QString> pretty(const QString &machineInfoPath = QStringLiteral("/etc/machine-info"));
  // The static host name, or none when unset, empty or unreadable.
  static std::optional<QString> staticName(const QString &hostnamePath = QStringLiteral("/etc/hostname"));
};
