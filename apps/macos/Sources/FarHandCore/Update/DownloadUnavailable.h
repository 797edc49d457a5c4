// A download that failed for a reason that may pass: the network failed or timed out, or the
// server answered 408, 429 or 5xx. Not a refusal of the release: the checker reports "could not
// check" and tries the same build again at its next check. The description is the network's own
// text or "download answered HTTP " + the status. Immutable value; any thread.
#pragma once

#include <stdexcept>
#include <string>

namespace farhand {

class DownloadUnavailable : public std::runtime_error {
 public:
  explicit DownloadUnavailable(const std::string &reason) : std::runtime_error(reason) {}

  std::string description() const { return what(); }

  // Whether an HTTP status means "try again later" rather than "this release is unusable".
  static bool isTransientStatus(int status) { return status == 408 || status == 429 || (status >= 500 && status <= 599); }
};

}  // namespace farhand
