/*
 * Keeps the watched Device ID, its presence and the connection's reachability, and builds the
 * explanation from them when asked. The public setters check the thread, store values and emit
 * signals, and the two watch methods call the owner's callback last. explanationChanged comes
 * after the other signals, so a directly connected reader sees the finished combination.
 */
#include "FarHandCore/Presence/SignalingPresenceSource.h"

#include "FarHandCore/Identity/DeviceID.h"
#include "FarHandCore/Threading/MainThreadCheck.h"

namespace farhand {

SignalingPresenceSource::SignalingPresenceSource(QObject *parent) : QObject(parent) {}

QString SignalingPresenceSource::explanation() const {
  if (!watchedDeviceID_) return QStringLiteral("No saved computer to watch.");
  const QString formatted = QString::fromStdString(DeviceID::formatted(*watchedDeviceID_));
  // Tested before state_, so without a connection the sentence admits not knowing, whatever the
  // last push said.
  if (!serverReachable_) {
    return QStringLiteral("Not connected to Tamberlowen, so it is not known whether ") + formatted +
           QStringLiteral(" is online.");
  }
  switch (state_) {
    case PresenceState::online:
      return formatted + QStringLiteral(" is online and reachable.");
    case PresenceState::offline:
      return formatted + QStringLiteral(" is not running Tamberlowen, or has no internet.");
    case PresenceState::unknown:
      break;
  }
  return QStringLiteral("Checking whether ") + formatted + QStringLiteral(" is online\u2026");
}

void SignalingPresenceSource::watch(std::string_view deviceID) {
  MainThreadCheck::require();
  std::optional<std::string> canonical = DeviceID::canonicalize(deviceID);
  if (!canonical) return;
  watchedDeviceID_ = *canonical;
  emit watchedDeviceIDChanged();
  // The old state belonged to the previously watched device, so it is dropped until a push
  // arrives.
  setState(PresenceState::unknown);
  emit explanationChanged();
  // Passes the local copy, so a slot that changed the watch during the signals above does not
  // alter this argument.
  if (onWatch_) onWatch_(*canonical);
}

void SignalingPresenceSource::stopWatching() {
  MainThreadCheck::require();
  watchedDeviceID_.reset();
  emit watchedDeviceIDChanged();
  setState(PresenceState::unknown);
  setSince(std::nullopt);
  emit explanationChanged();
  if (onStopWatching_) onStopWatching_();
}

// A time of 1500 becomes 1.5 seconds after the epoch, while 0 or -5 clears since_.
void SignalingPresenceSource::apply(bool online, std::int64_t sinceMilliseconds) {
  MainThreadCheck::require();
  setState(online ? PresenceState::online : PresenceState::offline);
  // Milliseconds are kept: QDateTime holds them exactly.
  setSince(sinceMilliseconds >= 1 ? std::optional(QDateTime::fromMSecsSinceEpoch(sinceMilliseconds, Qt::UTC))
                                  : std::nullopt);
  emit explanationChanged();
}

void SignalingPresenceSource::setServerReachable(bool reachable) {
  MainThreadCheck::require();
  serverReachable_ = reachable;
  emit serverReachableChanged();
  // The watched Device ID and since_ survive a lost connection. Once it returns, the explanation
  // reads "Checking whether" until apply() sets a state.
  if (!reachable) setState(PresenceState::unknown);
  emit explanationChanged();
}

void SignalingPresenceSource::setState(PresenceState state) {
  state_ = state;
  emit stateChanged();
}

void SignalingPresenceSource::setSince(std::optional<QDateTime> since) {
  since_ = std::move(since);
  emit sinceChanged();
}

}  // namespace farhand
