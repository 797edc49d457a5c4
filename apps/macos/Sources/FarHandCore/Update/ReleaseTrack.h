// The release line an installation follows: which feed of the service's release announcements it
// asks. The latest-release request carries the three fields as its query, in the order of
// queryItems(). Plain value; any thread.
#pragma once

#include <QUrlQuery>
#include <string>

namespace farhand {

struct ReleaseTrack {
  std::string platform;
  std::string arch;
  std::string channel;

  // The processor architecture this build runs on: "arm64" or "x86_64" (the name of the compiler's
  // target; other architectures report the same word the compiler uses for them).
  static std::string runningArch();

  // "platform", "arch", "channel", each with its field's value, in that order.
  QUrlQuery queryItems() const;

  friend bool operator==(const ReleaseTrack &, const ReleaseTrack &) = default;
};

}  // namespace farhand
