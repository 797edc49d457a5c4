// The presence of the one watched saved Mac, fed by the service's "presence" pushes.
//
// Main thread. Talks to nobody itself: its owner (a session coordinator) sets `onWatch` and
// `onStopWatching` to send the watch requests, hands over the content of each "presence" push about
// the watched Device ID with apply() (this type does not check whose push it is), and reports with
// setServerReachable() whether its signalling connection is authenticated. A source without an
// owner has no callbacks and stays unknown.
//
// Every set of a stored property emits that property's change signal once, after the new value is
// in place, also when the value is unchanged; explanationChanged follows once per call that set a
// property the explanation reads. Callbacks run after the new values are in place.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "FarHandCore/Presence/PeerPresenceSource.h"
#include "FarHandCore/Presence/PresenceState.h"

namespace farhand {

class SignalingPresenceSource : public QObject, public PeerPresenceSource {
  Q_OBJECT
  Q_PROPERTY(farhand::PresenceState state READ state NOTIFY stateChanged)
  Q_PROPERTY(std::optional<std::string> watchedDeviceID READ watchedDeviceID NOTIFY watchedDeviceIDChanged)
  Q_PROPERTY(std::optional<QDateTime> since READ since NOTIFY sinceChanged)
  Q_PROPERTY(bool serverReachable READ serverReachable NOTIFY serverReachableChanged)
  Q_PROPERTY(QString explanation READ explanation NOTIFY explanationChanged)

 public:
  using WatchCallback = std::function<void(const std::string &deviceID)>;
  using StopWatchingCallback = std::function<void()>;

  explicit SignalingPresenceSource(QObject *parent = nullptr);

  PresenceState state() const override { return state_; }
  // The canonical nine-digit Device ID being watched.
  const std::optional<std::string> &watchedDeviceID() const { return watchedDeviceID_; }
  // When the watched Mac's presence last changed, as the service reported it (millisecond precision,
  // UTC).
  const std::optional<QDateTime> &since() const { return since_; }
  bool serverReachable() const { return serverReachable_; }
  // Worked out from the properties above on every read.
  QString explanation() const override;

  // Canonicalises the Device ID; when it holds one, watches it (state unknown, `since` kept) and
  // calls onWatch with the nine digits. Otherwise changes nothing and calls nothing.
  void watch(std::string_view deviceID) override;
  // Clears the watched Device ID, the state (unknown) and `since`, then calls onStopWatching, also
  // when nothing was watched.
  void stopWatching() override;
  // The content of one "presence" push: online or offline; `sinceMilliseconds` since 1970, where
  // 0 or less means not known.
  void apply(bool online, std::int64_t sinceMilliseconds);
  // Whether the owner's signalling connection is authenticated. False makes the state unknown; true
  // leaves it as it is until the next push.
  void setServerReachable(bool reachable);

  const WatchCallback &onWatch() const { return onWatch_; }
  void setOnWatch(WatchCallback callback) { onWatch_ = std::move(callback); }
  const StopWatchingCallback &onStopWatching() const { return onStopWatching_; }
  void setOnStopWatching(StopWatchingCallback callback) { onStopWatching_ = std::move(callback); }

 signals:
  void stateChanged();
  void watchedDeviceIDChanged();
  void sinceChanged();
  void serverReachableChanged();
  void explanationChanged();

 private:
  void setState(PresenceState state);
  void setSince(std::optional<QDateTime> since);

  PresenceState state_ = PresenceState::unknown;
  std::optional<std::string> watchedDeviceID_;
  std::optional<QDateTime> since_;
  bool serverReachable_ = false;
  WatchCallback onWatch_;
  StopWatchingCallback onStopWatching_;
};

}  // namespace farhand
