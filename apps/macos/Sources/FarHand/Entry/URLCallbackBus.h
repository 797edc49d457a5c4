// Carries the URLs the desktop opens for the application (the browser sign-in callback
// "tamberlowen://link?…") to the account component, also when they arrive before that component
// exists: until a handler is installed they wait in a queue.
//
// Main thread only; no lock. shared() is the process's one bus. A URL is kept as the text that
// arrived (the account component compares its scheme and host exactly as written). Only a URL's
// scheme and host are ever logged, never its query: it carries the one-time sign-in code.
//
// The queue keeps at most pendingLimit URLs: a URL arriving when it is full is dropped (logged
// with its scheme and host) so a flood of opened URLs cannot grow the process without end.
#pragma once

#include <QString>
#include <cstddef>
#include <deque>
#include <functional>
#include <vector>

namespace farhand {

class URLCallbackBus {
 public:
  using Handler = std::function<void(const QString &url)>;

  static constexpr std::size_t pendingLimit = 16;

  static URLCallbackBus &shared();

  URLCallbackBus() = default;
  URLCallbackBus(const URLCallbackBus &) = delete;
  URLCallbackBus &operator=(const URLCallbackBus &) = delete;

  // Logs "url: opened <scheme>://<host>" ("?" for a missing part), then hands the URL to the
  // handler, or queues it while none is installed.
  void receive(const QString &url);
  // Replaces any earlier handler; then empties the queue and hands each queued URL to the new
  // handler once, in arrival order.
  void setHandler(Handler handler);
  // Removes the handler; later URLs are queued again.
  void clearHandler();

  bool hasHandler() const { return static_cast<bool>(handler_); }
  std::vector<QString> pending() const { return {pending_.begin(), pending_.end()}; }

  // "<scheme>://<host>" of a URL text, "?" standing for a missing part. Never the path or query.
  static QString schemeAndHost(const QString &url);

 private:
  std::deque<QString> pending_;
  Handler handler_;
};

}  // namespace farhand
