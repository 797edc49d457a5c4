#pragma once

#include <chrono>

typedef struct _GstElement GstElement;
typedef struct _GstWebRTCICE GstWebRTCICE;

namespace farhand::platform {

// Finishes the teardown of a closed webrtcbin pipeline without holding up the main thread.
//
// Order: the ICE agent first releases what it holds on servers (libnice's close: every TURN
// allocation is refreshed with lifetime 0, so the relay deletes it at once instead of keeping it
// until it expires); the pipeline is stopped once the agent reports that done, or after
// `closeLimit` when it does not (a dead relay never answers); then the agent's streams, sockets
// and thread are released.
//
// Main thread (a Qt application must exist). Teardowns still waiting when the application object
// is destroyed are finished then, waiting up to `closeLimit` for their agents, so a session ended
// just before the process quits still releases its allocations.
class WebRtcBinTeardown {
 public:
  static constexpr std::chrono::milliseconds closeLimit{2000};

  // Takes over one reference to each (the ICE object may be null).
  static void begin(GstElement *pipeline, GstWebRTCICE *ice);
  // Finishes every teardown still waiting, each after its agent closed or its limit passed.
  static void finishAll();
  // How many teardowns are still waiting.
  static int pending();
};

}  // namespace farhand::platform
