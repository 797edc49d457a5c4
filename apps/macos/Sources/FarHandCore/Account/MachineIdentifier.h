// A stable identifier of this machine for this application, in place of a hardware serial number.
//
// Derived from /etc/machine-id as machine-id(5) asks of applications that need a machine
// identifier of their own: the raw machine ID never leaves the machine; what is handed out is
// HMAC-SHA256 keyed with a fixed application ID over the machine ID, its first 16 bytes in lower-
// case hexadecimal (32 characters). The application ID is not a secret: it only keeps the value
// apart from other applications' derivations. Reads a file; any thread.
#pragma once

#include <optional>
#include <string>

class MachineIdentifier {
 public:
  // None when the file is missing, unreadable or holds no ID.
  static std::optional<std::string> applicationSpecific(const std::string &machineIDPath = "/etc/machine-id");
};
