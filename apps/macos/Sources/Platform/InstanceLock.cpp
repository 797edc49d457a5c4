/*
 * Holds a non-blocking flock through one open descriptor, whose value also records whether the
 * lock is held.
 */
#include "Platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace farhand::platform {

InstanceLock::Result InstanceLock::take() {
  if (descriptor_ >= 0) return Result::taken;
  // Close-on-exec keeps a program started from here from inheriting the descriptor and holding the
  // lock on.
  const int descriptor = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (descriptor < 0) return Result::failed;
  if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    // Read errno before close(), which may overwrite it.
    const bool held = errno == EWOULDBLOCK;
    ::close(descriptor);
    return held ? Result::heldByAnother : Result::failed;
  }
  descriptor_ = descriptor;
  return Result::taken;
}

void InstanceLock::release() {
  if (descriptor_ < 0) return;
  ::close(descriptor_);
  descriptor_ = -1;
}

}  // namespace farhand::platform
