// The one way work crosses to the main thread.
//
// A library thread (GStreamer's streaming and signal threads, the grab thread, the keyring reader,
// the ICE agent's closing thread) never touches a main-thread object: it copies what it has into a
// task and post()s it to a relay. The task runs later on the main thread, from the event loop,
// never inside the post() call. An owner's relay (create) drops its tasks once the owner called
// shutdown(), also those already queued, so a task needs no other check that its owner still
// exists; library callbacks hold the relay through a shared_ptr, so it safely outlives the owner.
// The application's relay (application()) is never shut: it carries completions that must still
// happen after their owner closed, and tasks of objects with no owner of their own.
//
// post() may be called on any thread; create(), shutdown() and isOpen() on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

class QObject;

namespace farhand::platform {

class MainThreadRelay : public std::enable_shared_from_this<MainThreadRelay> {
 public:
  // `context` is a QObject living on the main thread; tasks are queued to it (and dropped by Qt if
  // it is destroyed first). The owner calls shutdown() before it destroys the context.
  static std::shared_ptr<MainThreadRelay> create(QObject *context);
  // The process's relay: tasks are queued to the application object and run unless the
  // application has gone away.
  static MainThreadRelay &application();

  void post(std::function<void()> task);
  void shutdown();
  bool isOpen() const;

 private:
  MainThreadRelay(QObject *context, bool forApplication) : context_(context), forApplication_(forApplication) {}
  mutable std::mutex mutex_;
  QObject *context_;
  const bool forApplication_;
  bool open_ = true;
};

}  // namespace farhand::platform
