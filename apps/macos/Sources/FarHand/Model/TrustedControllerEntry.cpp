/*
 * Turns a stored record into a listed controller and its display text.
 */
#include "FarHand/Model/TrustedControllerEntry.h"

#include "FarHand/Model/RelativeDatePhrase.h"
#include "TolvaneCore/DevicePublicKey.h"

namespace farhand {

TrustedControllerEntry TrustedControllerEntry::make(const std::string &pubkey, const TrustedController &record) {
  std::optional<std::string> fingerprint;
  // A std::exception from the key parser leaves fingerprint empty, so the entry is still built and
  // detailLines() returns an empty list.
  try {
    fingerprint = TolvaneCore::DevicePublicKey::fingerprint(pubkey);
  } catch (const std::exception &) {
    // An unreadable key is listed without its fingerprint.
  }
  // Aggregate order must follow the field order: firstSeen and lastSeen share a type, so swapping
  // them would still compile.
  return TrustedControllerEntry{pubkey, record.label, record.firstSeen, record.lastSeen, std::move(fingerprint)};
}

QString TrustedControllerEntry::lastSeenSentence(std::chrono::system_clock::time_point now) const {
  return QStringLiteral("Last connected ") + RelativeDatePhrase::full(lastSeen, now);
}

QStringList TrustedControllerEntry::detailLines() const {
  if (!fingerprint) return {};
  return {QString::fromStdString(TolvaneCore::DevicePublicKey::fingerprintLine(*fingerprint))};
}

}  // namespace farhand
