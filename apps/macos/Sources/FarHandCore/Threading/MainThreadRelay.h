#pragma once

#include <functional>
#include <memory>
#include <mutex>

class QObject;

namespace farhand::platform {

// Carries work from a library thread to the main thread for one owner.
//
// post() may be called on any thread; the task runs later on the main thread, unless shutdown()
// (main thread) came first, in which case it is dropped, also when already queued. Library
// callbacks hold the relay through a shared_ptr, so it outlives the owner safely.
class MainThreadRelay : public std::enable_shared_from_this<MainThreadRelay> {
 public:
  // `context` is a QObject living on the main thread; tasks are queued to it. The owner calls
  // shutdown() before it destroys the context.
  static std::shared_ptr<MainThreadRelay> create(QObject *context);
  // Runs `task` on the main thread later, independent of any relay (for completions that must
  // still happen after an owner closed).
  static void postToApplication(std::function<void()> task);

  void post(std::function<void()> task);
  void shutdown();
  bool isOpen() const;

 private:
  explicit MainThreadRelay(QObject *context) : context_(context) {}
  mutable std::mutex mutex_;
  QObject *context_;
  bool open_ = true;
};

}  // namespace farhand::platform
