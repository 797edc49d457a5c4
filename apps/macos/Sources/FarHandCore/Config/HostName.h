// This machine's names, as systemd-hostnamed and the kernel keep them.
//
// The pretty name is PRETTY_HOSTNAME in /etc/machine-info; the static name is /etc/hostname; the
// kernel's name is gethostname(). Reads files and the kernel only (works without a running
// hostnamed or a D-Bus system bus). Any thread.
#pragma once

#include <QString>
#include <optional>

class HostName {
 public:
  // The pretty host name, or none when unset, empty or unreadable.
  static std::optional<QString> pretty(const QString &machineInfoPath = QStringLiteral("/etc/machine-info"));
  // The static host name, or none when unset, empty or unreadable.
  static std::optional<QString> staticName(const QString &hostnamePath = QStringLiteral("/etc/hostname"));
  // The kernel's host name, or none when it cannot be read or names no machine.
  static std::optional<QString> kernelName();
  // A kernel host name as a name for this machine: trimmed; none when empty or one of the
  // placeholders a machine without a name carries ("(none)", "localhost").
  static std::optional<QString> meaningfulKernelName(const QString &raw);
};
