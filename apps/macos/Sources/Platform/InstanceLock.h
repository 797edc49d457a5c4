// The running instance's exclusive lock: flock on an owner-only file in the runtime folder, held
// for as long as the object lives (or until release()).
//
// Whoever holds it is the instance for its socket name, whether or not its socket answers yet, so
// two launches can never both become the instance. The kernel drops the lock when the process
// ends, however it ends; the file itself stays. Main thread; not copyable.
#pragma once

#include <filesystem>

namespace farhand::platform {

class InstanceLock {
 public:
  enum class [[nodiscard]] Result {
    taken,          // this object holds the lock now
    heldByAnother,  // another open file holds it (another process is the instance)
    failed,         // the file could not be opened or locked
  };

  explicit InstanceLock(std::filesystem::path file) : file_(std::move(file)) {}
  ~InstanceLock() { release(); }
  InstanceLock(const InstanceLock &) = delete;
  InstanceLock &operator=(const InstanceLock &) = delete;

  // Tries once, without waiting. Taking a lock already held by this object answers taken.
  Result take();
  void release();
  bool isHeld() const { return descriptor_ >= 0; }
  const std::filesystem::path &file() const { return file_; }

 private:
  std::filesystem::path file_;
  int descriptor_ = -1;
};

}  // namespace farhand::platform
