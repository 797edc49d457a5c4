// How the application reads and drives the presence of the one saved Mac it would connect to.
//
// Main thread. An implementation is observable (a QObject whose change signals the screens follow);
// this interface is what the screens and the application's start-up code call, whichever source is
// current.
#pragma once

#include <QString>
#include <string_view>

#include "FarHandCore/Presence/PresenceState.h"

namespace farhand {

class PeerPresenceSource {
 public:
  virtual ~PeerPresenceSource() = default;

  virtual PresenceState state() const = 0;
  // A sentence for the user about the watched Mac's presence.
  virtual QString explanation() const = 0;
  // Starts watching the Device ID given in any form; a text that is no Device ID is ignored.
  virtual void watch(std::string_view deviceID) = 0;
  // Forgets the watched Mac (also when none is watched).
  virtual void stopWatching() = 0;
};

}  // namespace farhand
