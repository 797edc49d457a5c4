#pragma once

namespace farhand::platform {

// How the process keeps its heap from growing over many sessions (with the GNU C library's
// allocator).
//
// A host serves sessions one after another for days. Every session starts threads of its own
// (GStreamer's streaming threads, the encoder's, the ICE agent's) and frees what they allocated
// when it ends, but the allocator keeps freed memory mapped: in the arenas each new thread was
// given, fragmented, for the next allocation that may never come. Measured with the soak bench's
// many-sessions mode (bench/soak/run-soak.sh --sessions N), a host's anonymous memory was 85 MB
// after 10 sessions and 245 MB after 100, still growing. After 20 sessions it was about 74 MB
// with only the freed memory given back, 41 MB with only the arenas bounded and 25 to 37 MB with
// both, which also stays there: both measures are taken.
//
// Main thread only, checked at every entry.
class ProcessMemory {
 public:
  // Bounds the allocator's arenas to `arenaLimit`, so that short-lived threads share the main
  // heap's few arenas instead of each keeping its own. Called first thing in main(), before any
  // thread starts.
  static void atStart();
  // Gives memory freed since, in every arena, back to the system. Called once a session's pipeline
  // and ICE agent are released; costs a few milliseconds (1 to 7 ms measured), never a wait.
  static void afterSessionReleased();

  static constexpr int arenaLimit = 2;
};

}  // namespace farhand::platform
