// The desktop notification that tells the host's user a controller is asking to connect. AppModel
// owns one, posts it for each consent request and withdraws it when the consent ends.
//
// Main thread. Implementations decide whether anything can be posted at all (not from a build-tree
// run, not without a notification service) and never fail towards the caller. The body names
// neither the controller nor the code (ConsentRequest::notificationBody).
#pragma once

#include "FarHandCore/Signaling/ConsentRequest.h"

namespace farhand {

class ConsentNotifying {
 public:
  virtual ~ConsentNotifying() = default;
  // Posts the notification of this request, replacing one already shown.
  virtual void notify(const ConsentRequest &request) = 0;
  // Removes the shown notification, if any (also one whose posting is still under way).
  virtual void withdraw() = 0;
};

}  // namespace farhand
