// How long the loopback test service lets an authenticated signalling connection stay silent, from
// the heartbeat interval it announces in "hello_ok", and how long a client that heartbeats keeps its
// place at the cap of connections. Pure rules, any thread.
//
// A client heartbeats at the interval the signalling client reads from "heartbeatSec"
// (WireBounds::heartbeatSeconds: 1 to 300 s as announced, 15 s otherwise). The default silent limit is three of those
// intervals and never under 45 s: a client whose process was stopped for 25 s sends its next frame
// at most one interval after it resumes, well inside the limit.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "FarHandCore/Protocol/WireBounds.h"

namespace farhand::testservice {

struct SilenceRules {
  static constexpr std::chrono::seconds shortestDefaultLimit{45};

  // The interval a client heartbeats at when `announcedSec` is announced.
  [[nodiscard]] static std::chrono::seconds heartbeatInterval(std::int64_t announcedSec) {
    return std::chrono::seconds(WireBounds::heartbeatSeconds(announcedSec));
  }

  // How long after a client's "hello" or heartbeat the cap of connections does not give it up: two
  // intervals, so that one late heartbeat does not lose it its place.
  [[nodiscard]] static std::chrono::milliseconds keptAtCap(std::int64_t announcedSec) {
    return 2 * heartbeatInterval(announcedSec);
  }

  // How long an authenticated connection may send nothing before it is closed, unless set.
  [[nodiscard]] static std::chrono::milliseconds defaultLimit(std::int64_t announcedSec) {
    return std::max<std::chrono::milliseconds>(3 * heartbeatInterval(announcedSec), shortestDefaultLimit);
  }
};

}  // namespace farhand::testservice
