// When a controller carries an ICE restart out again by itself, without the session state machine
// asking.
//
// The machine asks for one restart per outage (after the restart delay, or at a resume) and one
// more, over the relays only, when ICE fails; then it waits out the failure grace. A restart that
// did not reach the other computer (its offer went into a socket that was frozen, or the service
// answered "peer_offline" because the other computer was gone) or whose path could not come up
// then (a relay not answering yet) is never tried again, and a session whose other computer is
// back within the grace ends anyway. So, while the session is reconnecting, a restart that has not
// brought a path up is carried out again:
//   - at once when the other computer, seen gone after that restart began (presence offline, a
//     "peer_offline" answer, "peer_state" detached), is back (presence online, or "peer_state"
//     attached once it has resumed its session);
//   - when `bound` has passed since that restart, unless the other computer's presence says it is
//     offline now (an offer then only earns another "peer_offline").
// Nothing else changes: the machine's own restarts, its relay-only switch, the outage deadline and
// the failure grace keep their times, so a session whose other computer never comes back ends when
// it would without this rule. Only a controller restarts (it is the offerer), only with its
// signalling up and no resume in flight (the resume restarts by itself), and never while an offer
// is being made.
//
// The relay policy of a restart carried out again (policy()): relays only when the session state
// machine prefers them (it does from the first ICE failure of the session on), except that it keeps
// every candidate, relays included, so that ICE takes whichever path works:
//   - when the connection is relay-only and has gathered no relayed candidate (a relay that cannot
//     be reached: relay-only it could never connect);
//   - when the bound passed after a restart made once the other computer was back (seen gone, then
//     back) and relays only brought no path (a relay this computer reaches and the other does not);
//   - and, once either happened, for every later retry of the same outage.
// A session made relay-only stays relay-only. Unlike the state machine's relay-only switch, which
// once made holds for the session (its relayOnly is not changed here), a connection so goes back
// from relays only to every candidate: a relay that cannot be reached never keeps the direct path
// shut. A relay that works keeps carrying a session whose other computer comes back, as before:
// the first restart after its return stays relay-only when relays were gathered.
//
// A plain value, used on the coordinator's (main) thread. Every restart, whatever asked for it,
// is reported with restarted(); decide() answers whether one is due now, policy() with which
// relay policy.
#pragma once

#include <optional>
#include <string_view>

#include "FarHandCore/Presence/PresenceState.h"
#include "TolvaneCore/CoreTime.h"

namespace farhand {

class RestartRetryRule {
 public:
  // At most this long without a path after a restart before it is carried out again.
  static constexpr TolvaneCore::CoreSeconds bound{10.0};

  // What the coordinator reads of its session when it asks.
  struct Session {
    bool controller = false;
    // The phase is reconnecting and a session is held.
    bool reconnecting = false;
    // The signalling connection is authenticated and no resume is in flight.
    bool signalingReady = false;
    // An offer is being made (a restart now would be dropped).
    bool offerUnderWay = false;
  };

  enum class Decision {
    none,
    // The other computer was seen gone after the last restart began and is back.
    peerBack,
    // No path came up within `bound` of the last restart.
    boundPassed,
  };

  // What the coordinator reads of its connection for a restart carried out again.
  struct Paths {
    // The session state machine prefers relays only.
    bool machineRelayOnly = false;
    // The session was made relay-only and stays so.
    bool startedRelayOnly = false;
    // The connection is relay-only and has reported no relayed candidate.
    bool relaysGatheredNothing = false;
  };

  // Why a retry keeps every candidate although the machine prefers relays only.
  enum class Fallback {
    none,
    relaysGatheredNothing,
    noPathOnceBack,
    earlierInThisOutage,
  };
  struct Policy {
    bool relayOnly = false;
    Fallback fallback = Fallback::none;
    bool operator==(const Policy &) const = default;
  };

  // A restart began at `at` (any restart: the machine's, the diagnostic one, this rule's).
  void restarted(TolvaneCore::CoreDate at);
  // The outage is over: a path is up, or the session left reconnecting. The next outage starts
  // with the machine's own restart.
  void outageOver();
  // The presence of the session's other computer as the service reports it; unknown (the watch
  // was dropped, this computer's signalling went) only forgets that it was offline.
  void presence(PresenceState state);
  // The service said the other computer is not attached: a "peer_offline" answer or "peer_state"
  // detached. Its presence may still be online (it said hello but has not resumed yet).
  void peerDetached();
  // "peer_state" attached: the other computer resumed the session.
  void peerAttached();

  [[nodiscard]] Decision decide(const Session &session, TolvaneCore::CoreDate now) const;
  // The relay policy of the retry `decision` asks for (not none); a fall-back to every candidate is
  // remembered until the outage is over.
  [[nodiscard]] Policy policy(Decision decision, const Paths &paths);

  const std::optional<TolvaneCore::CoreDate> &lastRestart() const { return lastRestart_; }

 private:
  void seenGone();
  void seenBack();

  std::optional<TolvaneCore::CoreDate> lastRestart_;
  // Seen gone after the last restart began; then back.
  bool goneSinceRestart_ = false;
  bool backSinceGone_ = false;
  // The last presence said offline.
  bool presenceOffline_ = false;
  // The last restart began once the other computer was back after it was seen gone.
  bool restartedOnceBack_ = false;
  // A retry of this outage went back to every candidate.
  bool everyCandidate_ = false;
};

// "the other computer is back", "no path within the bound", "none": for the log line.
std::string_view describe(RestartRetryRule::Decision decision);
// Why a retry keeps every candidate, for the log line ("" for none).
std::string_view describe(RestartRetryRule::Fallback fallback);

}  // namespace farhand
