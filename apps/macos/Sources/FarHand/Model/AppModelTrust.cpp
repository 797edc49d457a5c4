// AppModel: the controllers this host trusts, the codes a controller remembers for hosts, this
// computer's own details and the controller's notice of a changed host key.
#include <algorithm>

#include "FarHand/Model/AppModel.h"
#include "FarHandCore/Identity/DeviceID.h"
#include "FarHandCore/Threading/MainThreadCheck.h"
#include "TolvaneCore/DevicePublicKey.h"

namespace farhand {

// Rebuilds the whole list from the identity's store instead of editing it in place, so the revoke
// and remove methods below finish by calling it. With no identity the list is emptied, so entries
// of an earlier one don't linger.
void AppModel::reloadTrustedControllers() {
  MainThreadCheck::require();
  if (!identity_) {
    setTrustedControllers({});
    return;
  }
  std::map<std::string, TrustedController> records;
  try {
    records = identity_->secrets().trustedControllers();
  } catch (const std::exception &) {
    // An unreadable record lists nothing; the store keeps it as it is.
  }
  std::vector<TrustedControllerEntry> entries;
  entries.reserve(records.size());
  // The map hands out records in ascending key order, so after the stable sort below, controllers
  // with the same lastSeen stay ordered by public key and don't swap places between reloads.
  for (const auto &[pubkey, record] : records)
    entries.push_back(TrustedControllerEntry::make(pubkey, record));
  // Later first; equal instants keep the record's order.
  std::ranges::stable_sort(entries, [](const auto &a, const auto &b) { return a.lastSeen > b.lastSeen; });
  setTrustedControllers(std::move(entries));
}

// A store failure is not reported to the caller. The reload runs whether or not the revocation
// succeeded, so the list is never cleared on assumption.
void AppModel::revokeTrustedControllers() {
  MainThreadCheck::require();
  if (identity_) {
    try {
      identity_->secrets().revokeControllers();
    } catch (const std::exception &) {
      // The reload shows what the store holds now.
    }
  }
  reloadTrustedControllers();
}

void AppModel::removeTrustedController(const std::string &pubkey) {
  MainThreadCheck::require();
  if (identity_) {
    try {
      identity_->secrets().remove(pubkey);
    } catch (const std::exception &) {
      // The reload shows what the store holds now.
    }
  }
  reloadTrustedControllers();
}

// The typed ID is canonicalized first, as forgetPeerCode() does, so both address the same entry.
// An invalid ID, no identity, no saved code and a store failure all give an empty string, and the
// caller cannot tell them apart.
QString AppModel::rememberedPeerCode(const QString &hostDeviceID) const {
  MainThreadCheck::require();
  const auto deviceID = DeviceID::canonicalize(hostDeviceID.toStdString());
  if (!deviceID || !identity_) return {};
  try {
    if (const auto code = identity_->secrets().peerCode(*deviceID)) return QString::fromStdString(*code);
  } catch (const std::exception &) {
  }
  return {};
}

// connect() calls this before it dials when the user chose not to remember the code. Exceptions
// are swallowed here, so a failing store does not stop the connection attempt.
void AppModel::forgetPeerCode(const QString &hostDeviceID) {
  MainThreadCheck::require();
  const auto deviceID = DeviceID::canonicalize(hostDeviceID.toStdString());
  if (!deviceID || !identity_) return;
  try {
    identity_->secrets().forgetPeerCode(*deviceID);
  } catch (const std::exception &) {
  }
}

std::optional<QString> AppModel::ownFingerprint() const {
  MainThreadCheck::require();
  if (!identity_) return std::nullopt;
  try {
    return QString::fromStdString(TolvaneCore::DevicePublicKey::fingerprint(identity_->publicKeyBase64()));
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

// Gives no lines without an identity, and just the device ID line when the fingerprint cannot be
// computed.
QStringList AppModel::ownDetailLines() const {
  MainThreadCheck::require();
  if (!identity_) return {};
  QStringList lines{QStringLiteral("Device ID ") + QString::fromStdString(identity_->formattedDeviceID())};
  if (const auto fingerprint = ownFingerprint()) {
    lines.push_back(QStringLiteral("This computer\u2019s fingerprint ") + *fingerprint);
  }
  return lines;
}

std::optional<HostKeyMismatch> AppModel::hostKeyMismatch() const {
  MainThreadCheck::require();
  // The role is tested first, so a host reports no mismatch whatever its pins hold.
  if (settings_->role() == AppRole::host || !identity_) return std::nullopt;
  return identity_->hostKeyPins().mismatch();
}

// Failure is shown through the connect error; success leaves an error already on screen untouched.
void AppModel::trustNewMac() {
  MainThreadCheck::require();
  if (!identity_) return;
  try {
    identity_->hostKeyPins().trustNewMac();
  } catch (const std::exception &failure) {
    setConnectError(QString::fromStdString(failure.what()));
  }
}

// The saved label wins over the saved device ID, and fixed words stand in when both are empty.
// connect() saves both before dialling, so this already names the new peer during the attempt.
QString AppModel::otherComputerLabel() const {
  MainThreadCheck::require();
  if (!settings_->savedPeerLabel().isEmpty()) return settings_->savedPeerLabel();
  if (!settings_->savedPeerDeviceID().isEmpty()) return DeviceID::formatted(settings_->savedPeerDeviceID());
  return QStringLiteral("the other computer");
}

}  // namespace farhand
