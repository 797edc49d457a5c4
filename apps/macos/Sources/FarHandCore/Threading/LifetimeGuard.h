// The one guard a coroutine or callback holds for the object it runs for.
//
// The owner keeps a LifetimeGuard member and calls end() first in its destructor, so that nothing
// the destructor sets off (a waiter it fails, a signal of a member it deletes) finds the owner
// alive; the guard's own destructor ends it too. A coroutine takes a token() before its first
// co_await and tests it after every co_await before it touches the owner; a callback a library or
// another object keeps captures a token and tests it before it calls the owner. Main thread only
// (the flag is not atomic): work from another thread arrives through MainThreadRelay and tests the
// token there.
//
// A token says only that the owner still exists. Whether the work is still wanted (a newer
// request or run superseded it, the session it started for ended) is the owner's own generation
// number or cancellation, tested beside it.
#pragma once

#include <memory>
#include <utility>

class LifetimeGuard {
 public:
  class Token {
   public:
    explicit operator bool() const { return *alive_; }

   private:
    friend class LifetimeGuard;
    explicit Token(std::shared_ptr<const bool> alive) : alive_(std::move(alive)) {}
    std::shared_ptr<const bool> alive_;
  };

  LifetimeGuard() = default;
  LifetimeGuard(const LifetimeGuard &) = delete;
  LifetimeGuard &operator=(const LifetimeGuard &) = delete;
  ~LifetimeGuard() { end(); }

  Token token() const { return Token(alive_); }
  void end() { *alive_ = false; }

 private:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
