#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

typedef struct _GstWebRTCICE GstWebRTCICE;
typedef struct _NiceAgent NiceAgent;

namespace farhand::platform {

// The ICE object this system gives every webrtcbin through its construct-only "ice-agent"
// property, in place of the one webrtcbin would build itself.
//
// Why: webrtcbin's own ICE object builds its libnice agent without RFC 7675 consent freshness,
// which can only be chosen when the agent is made. Without it a path whose peer froze, died or
// whose TURN relay died stays "connected" for minutes. With it the agent stops sending once the
// peer stops answering its consent checks and reports the component "failed" 10 s after the last
// consent answer (a fixed lifetime; checks every 4 to 6 s, so 4 to 10 s after the peer stopped),
// which webrtcbin turns into ICE "failed". libnice gives no "disconnected" after a component first
// connected, nor a signal per consent answer, and a component failed this way sends nothing more
// until an ICE restart.
//
// The states the session sees are therefore mapped above this object, in two steps:
// - each connection (IceOutageReport) reports the consent loss of a component that had connected
//   as ICE "disconnected" (an outage: the session restarts ICE after its restart delay, each
//   outage), and the failure of one that never connected as "failed" (its checks found no path);
// - PeerSession, which rebuilds the connection for every ICE restart, keeps the outage's deadline
//   across those rebuilds (PeerSessionOptions::outageDeadline, counted from the outage's first
//   "disconnected"): with no connected path by then it reports "failed", and the session takes
//   its relay-only restart and its failure grace from there.
// Why not "failed" at once, as libnice says: the session treats "failed" as a path that cannot
// come back by itself and restarts only once, relay-only; every outage of a peer that stalled for
// longer than the consent lifetime would then end the session unless a relay was at hand, and a
// second outage would end it even then.
//
// The object is a GstWebRTCICE subclass of its own (GType "FarHandConsentIce") whose agent runs
// on a thread of its own, and it uses the library's public libnice stream and transport types,
// which reach the agent only through the "agent" property. It offers what webrtcbin asks of an
// ICE object: streams, transports, credentials, trickled candidates both ways, STUN and TURN
// servers (added TURN servers apply to streams added afterwards), relay-only, controlling mode,
// candidate statistics and the "add-local-ip-address" action signal. Remote candidates are taken
// as literal addresses: the peers of this system never send mDNS (".local") candidates, and one
// that does is dropped.
//
// Threads: webrtcbin calls it from its own threads; libnice's signals, and the answers to what
// this object begins on the agent's thread (name resolutions, the close), arrive on the agent's
// thread.
class WebRtcBinIceAgent {
 public:
  // A new ICE object (a floating-free reference the caller owns), or null when the types are
  // missing. `name` names the object and its thread.
  static GstWebRTCICE *create(const char *name);
  // The libnice agent of an object made by create() (no reference added), else null.
  static NiceAgent *niceAgent(GstWebRTCICE *ice);
  // Releases what the agent holds on servers (TURN allocations are refreshed with lifetime 0)
  // and calls `done` once, on the agent's thread, when that is finished. Any thread: the close
  // itself begins on the agent's thread, so `done` never waits for the caller's own loop, and a
  // caller may block until it comes. When the object is finalized first, or its agent's thread was
  // stopped (shutdown) before the close could begin, `done` is destroyed with the object, uncalled.
  static void closeAsync(GstWebRTCICE *ice, std::function<void()> done);
  // After closeAsync and once the pipeline using the object is stopped: frees the agent's streams
  // and sockets and stops the agent's thread. Safe to call more than once; any thread but the
  // agent's own.
  static void shutdown(GstWebRTCICE *ice);
  // How many callbacks handed to GLib or libnice (name resolutions, closes) still hold what they
  // need, in every object: each holding is freed when its callback runs or, at the latest, when
  // the object that made it is finalized. For tests.
  static std::size_t callbacksHeld();
};

}  // namespace farhand::platform
