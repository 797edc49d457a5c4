// The moments of one remote frame on its way into the controller's window, in nanoseconds of the
// steady clock (CLOCK_MONOTONIC, the clock other processes on the machine can compare with); 0 for
// a moment not reached yet. Filled by the remote video layer: decoded (the frame reached the
// renderer from the decoder), converted (its RGB picture is ready), main (the main thread took it
// up) and painted (it was painted and handed to the window system).
//
// line() is what the development application prints for a painted picture when
// TOLVANE_DEV_FRAME_TIMES=1: "remote frame painted: serial=N decoded=NS converted=NS main=NS
// painted=NS". Plain value; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace farhand {

struct RemoteFrameTimes {
  std::int64_t decoded = 0;
  std::int64_t converted = 0;
  std::int64_t main = 0;
  std::int64_t painted = 0;

  static std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  std::string line(std::uint64_t serial) const {
    return "remote frame painted: serial=" + std::to_string(serial) + " decoded=" + std::to_string(decoded) +
           " converted=" + std::to_string(converted) + " main=" + std::to_string(main) +
           " painted=" + std::to_string(painted);
  }
};

}  // namespace farhand
