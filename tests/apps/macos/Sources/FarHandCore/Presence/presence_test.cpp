/*
 * Checks the presence values and the two objects that publish them. SelfPresence holds whatever
 * state and explanation it was last given, while SignalingPresenceSource derives its own from the
 * watched device, the server connection and pushed updates. No server takes part: the tests play
 * its role by calling setServerReachable() and apply(). Callbacks and signal spies show what is
 * announced to the outside, and in what order.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <string>
#include <vector>

#include "FarHandCore/Presence/PeerPresenceSource.h"
#include "FarHandCore/Presence/PresenceState.h"
#include "FarHandCore/Presence/SelfPresence.h"
#include "FarHandCore/Presence/SignalingPresenceSource.h"

namespace farhand {
namespace {

// Expected texts for the watched device 123456789, which the source shows in groups of three
// digits.
const QString notConnected =
    QString::fromUtf8("Not connected to Tamberlowen, so it is not known whether 123 456 789 is online.");
const QString checking = QString::fromUtf8("Checking whether 123 456 789 is online\u2026");

TEST(PresenceState, RawValuesLabelsAndIndicators) {
  struct Row {
    PresenceState state;
    const char *raw;
    const char *label;
    const char *indicator;
  };
  // Offline and unknown share the hollow circle, so only the label tells them apart.
  for (const Row &row : {Row{PresenceState::online, "online", "Online", "\u25CF"},
                         Row{PresenceState::offline, "offline", "Offline", "\u25CB"},
                         Row{PresenceState::unknown, "unknown", "Unknown", "\u25CB"}}) {
    EXPECT_EQ(rawValue(row.state), row.raw);
    EXPECT_EQ(label(row.state), row.label);
    EXPECT_EQ(indicator(row.state), row.indicator);
    EXPECT_EQ(presenceStateFromRawValue(row.raw), row.state);
  }
  // Parsing is exact: no case folding, no trimming, and no fallback to unknown.
  for (const char *text : {"Online", "ONLINE", "", " online", "online ", "away"}) {
    EXPECT_EQ(presenceStateFromRawValue(text), std::nullopt) << text;
  }
}

TEST(SelfPresence, StartsConnectingAndHoldsWhatWasLastSet) {
  SelfPresence presence;
  EXPECT_EQ(presence.state(), PresenceState::unknown);
  EXPECT_EQ(presence.explanation(), QString::fromUtf8("Connecting to Tamberlowen\u2026"));
  // The spies start after the initial values are read, so four counts on each match the four calls
  // below.
  QSignalSpy stateSpy(&presence, &SelfPresence::stateChanged);
  QSignalSpy explanationSpy(&presence, &SelfPresence::explanationChanged);

  presence.update(true, "reachable");
  EXPECT_EQ(presence.state(), PresenceState::online);
  EXPECT_EQ(presence.explanation(), "reachable");
  presence.update(false, "lost");
  EXPECT_EQ(presence.state(), PresenceState::offline);
  EXPECT_EQ(presence.explanation(), "lost");
  presence.setUnknown("trying");
  EXPECT_EQ(presence.state(), PresenceState::unknown);
  EXPECT_EQ(presence.explanation(), "trying");
  presence.setUnknown("trying");  // unchanged values still notify
  EXPECT_EQ(stateSpy.count(), 4);
  EXPECT_EQ(explanationSpy.count(), 4);
  // Reads the state by property name, the way generic Qt code such as bindings does.
  EXPECT_EQ(presence.property("state").value<PresenceState>(), PresenceState::unknown);
}

TEST(SignalingPresenceSource, ExplainsEachStageOfWatchingAMac) {
  SignalingPresenceSource source;
  EXPECT_EQ(source.explanation(), "No saved computer to watch.");
  EXPECT_EQ(source.state(), PresenceState::unknown);
  EXPECT_FALSE(source.serverReachable());

  source.watch("123456789");
  EXPECT_EQ(source.watchedDeviceID(), "123456789");
  EXPECT_EQ(source.explanation(), notConnected);

  // A reachable server alone says nothing about the device, so the state stays unknown and only
  // the explanation moves on to checking.
  source.setServerReachable(true);
  EXPECT_EQ(source.state(), PresenceState::unknown);
  EXPECT_EQ(source.explanation(), checking);

  // The second argument is the time in milliseconds since the epoch, and it comes back unchanged
  // from since().
  source.apply(true, 1'700'000'000'123);
  EXPECT_EQ(source.state(), PresenceState::online);
  EXPECT_EQ(source.explanation(), "123 456 789 is online and reachable.");
  ASSERT_TRUE(source.since());
  EXPECT_EQ(source.since()->toMSecsSinceEpoch(), 1'700'000'000'123);

  source.apply(false, 0);
  EXPECT_EQ(source.state(), PresenceState::offline);
  EXPECT_EQ(source.explanation(), "123 456 789 is not running Tamberlowen, or has no internet.");
  EXPECT_EQ(source.since(), std::nullopt);

  source.apply(true, 5);
  source.setServerReachable(true);  // a true value leaves the state until the next push
  EXPECT_EQ(source.state(), PresenceState::online);
  // Losing the server makes the last pushed state unusable, so it falls back to unknown, and the
  // explanation is the same as before the first connection.
  source.setServerReachable(false);
  EXPECT_EQ(source.state(), PresenceState::unknown);
  EXPECT_EQ(source.explanation(), notConnected);
  ASSERT_TRUE(source.since());  // only a push or stopWatching() changes it
  EXPECT_EQ(source.since()->toMSecsSinceEpoch(), 5);

  // A negative time counts as no time. The push still replaces the earlier instant of 5 instead of
  // leaving it in place.
  source.apply(true, -1);
  EXPECT_EQ(source.since(), std::nullopt);
}

// A text is accepted when it holds exactly nine digits, with spaces or hyphens allowed between
// them. Refused texts neither reach the callback nor emit a signal.
TEST(SignalingPresenceSource, WatchesOnlyTextsThatHoldADeviceID) {
  SignalingPresenceSource source;
  std::vector<std::string> watched;
  source.setOnWatch([&](const std::string &deviceID) { watched.push_back(deviceID); });
  QSignalSpy watchedSpy(&source, &SignalingPresenceSource::watchedDeviceIDChanged);

  // Eight digits, ten digits, nothing, letters only, and a letter in the ninth place.
  for (const char *text : {"12345678", "1234567890", "", "abc", "123 456 78x"}) {
    source.watch(text);
    EXPECT_EQ(source.watchedDeviceID(), std::nullopt) << text;
  }
  EXPECT_TRUE(watched.empty());
  EXPECT_EQ(watchedSpy.count(), 0);

  // Pushed before anything is watched, this makes the state online. The watch() that follows must
  // reset it to unknown, as the push did not concern the new device.
  source.apply(true, 42);
  source.watch("123 456-789");
  // The callback receives the bare digits, not the text as typed.
  EXPECT_EQ(watched, std::vector<std::string>{"123456789"});
  EXPECT_EQ(source.watchedDeviceID(), "123456789");
  EXPECT_EQ(source.state(), PresenceState::unknown);
  ASSERT_TRUE(source.since());  // watching keeps the last instant
  EXPECT_EQ(watchedSpy.count(), 1);

  // Switching needs no stopWatching() in between.
  source.watch("987654321");
  EXPECT_EQ(watched, (std::vector<std::string>{"123456789", "987654321"}));
  EXPECT_EQ(source.watchedDeviceID(), "987654321");
}

TEST(SignalingPresenceSource, StopWatchingClearsAndCallsBackEvenWhenNothingWasWatched) {
  SignalingPresenceSource source;
  int stops = 0;
  source.setOnStopWatching([&] {
    ++stops;
    // The callback reads the source again, so it must run after the watched device has been
    // cleared.
    EXPECT_EQ(source.watchedDeviceID(), std::nullopt);  // the values are in place first
  });
  source.stopWatching();
  EXPECT_EQ(stops, 1);

  source.watch("123456789");
  source.apply(true, 1000);
  // Created after the setup calls, so they count only what stopWatching() emits.
  QSignalSpy stateSpy(&source, &SignalingPresenceSource::stateChanged);
  QSignalSpy watchedSpy(&source, &SignalingPresenceSource::watchedDeviceIDChanged);
  QSignalSpy sinceSpy(&source, &SignalingPresenceSource::sinceChanged);
  source.stopWatching();
  EXPECT_EQ(stops, 2);
  EXPECT_EQ(source.watchedDeviceID(), std::nullopt);
  EXPECT_EQ(source.state(), PresenceState::unknown);
  EXPECT_EQ(source.since(), std::nullopt);
  EXPECT_EQ(source.explanation(), "No saved computer to watch.");
  EXPECT_EQ(stateSpy.count() + watchedSpy.count() + sinceSpy.count(), 3);
}

// The callback is set on the concrete object, while watching goes through the base reference. Both
// must reach the same source for the digits to arrive.
TEST(SignalingPresenceSource, ServesThroughThePeerPresenceInterface) {
  SignalingPresenceSource concrete;
  PeerPresenceSource &source = concrete;
  std::string watched;
  concrete.setOnWatch([&](const std::string &deviceID) { watched = deviceID; });
  source.watch("111-222-333");
  EXPECT_EQ(watched, "111222333");
  EXPECT_EQ(source.state(), PresenceState::unknown);
  EXPECT_EQ(source.explanation(), "Not connected to Tamberlowen, so it is not known whether 111 222 333 is online.");
  source.stopWatching();
  EXPECT_EQ(source.explanation(), "No saved computer to watch.");
}

}  // namespace
}  // namespace farhand
