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
// and thread are released. Once no teardown is left waiting, the memory they freed is given back
// to the system (ProcessMemory).
//
// Main thread (a Qt application must exist). Teardowns still waiting when the application object
// is destroyed are finished then, each as soon as its agent is done, so a session ended just
// before the process quits still releases its allocations: on a relay that answers, that costs
// the process one round trip. The process waits `finishAllLimit` at most in all (a relay that
// does not answer by then gets nothing more from a process that is quitting).
class WebRtcBinTeardown {
 public:
  static constexpr std::chrono::milliseconds closeLimit{2000};
  // How long finishAll() waits in all. A host that quits during a session exits within 1.5 s: at
  // most 1 s waits for its bye, and this is most of the rest.
  static constexpr std::chrono::milliseconds finishAllLimit{400};

  // Takes over one reference to each (the ICE object may be null).
  static void begin(GstElement *pipeline, GstWebRTCICE *ice);
  // How finishAll() ended the teardowns that were still waiting.
  struct Finished {
    int afterClose = 0;  // their agents reported the close done
    int atLimit = 0;     // their agents had not, when a limit passed
  };

  // Finishes every teardown still waiting, each once its agent reports the close done (that
  // report comes on the agent's thread, so it wakes this wait), its `closeLimit` passed or this
  // call's `finishAllLimit` did. Blocks the main thread meanwhile: for the end of the process, or
  // a test.
  [[nodiscard]] static Finished finishAll();
  // How many teardowns are still waiting.
  static int pending();
};

}  // namespace farhand::platform
