// One controller this host trusts, as the host screen lists it: built from the secret store's
// record on each reload (AppModel::reloadTrustedControllers), identified by its public key, fixed
// once built. Plain value.
#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <string>

#include "FarHandCore/Identity/TrustedController.h"

namespace farhand {

struct TrustedControllerEntry {
  // The controller's device public key (base64 of its DER SubjectPublicKeyInfo); also its identity.
  std::string pubkey;
  // The label as recorded (the formatted controller Device ID).
  std::string label;
  std::chrono::sys_seconds firstSeen;
  std::chrono::sys_seconds lastSeen;
  // "XXXX XXXX XXXX XXXX XXXX XXXX"; absent when the key cannot be read.
  std::optional<std::string> fingerprint;

  // The entry of one stored record, its fingerprint computed from the key.
  static TrustedControllerEntry make(const std::string &pubkey, const TrustedController &record);

  const std::string &id() const { return pubkey; }
  // "Last connected " + the relative phrase of lastSeen against `now` ("Last connected 2 hours ago").
  QString lastSeenSentence(std::chrono::system_clock::time_point now) const;
  // Empty without a fingerprint; otherwise the one line "Fingerprint " + the fingerprint.
  QStringList detailLines() const;

  friend bool operator==(const TrustedControllerEntry &, const TrustedControllerEntry &) = default;
};

}  // namespace farhand
