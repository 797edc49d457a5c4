// Lets a coroutine wait for a completion callback: co_await CallbackAwaitable<T>([&](auto done) {
// layer.request(..., done); }). The callback must be called exactly once, on the thread the
// coroutine runs on; when it is called before the request returns, the coroutine does not suspend.
#pragma once

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

namespace farhand {

template <typename T>
class CallbackAwaitable {
 public:
  using Done = std::function<void(T)>;
  explicit CallbackAwaitable(std::function<void(Done)> start) : start_(std::move(start)) {}

  bool await_ready() const noexcept { return false; }

  bool await_suspend(std::coroutine_handle<> handle) {
    auto state = state_;
    state->handle = handle;
    start_([state](T value) {
      if (state->value) return;  // a second call is ignored
      state->value.emplace(std::move(value));
      if (state->suspended) state->handle.resume();
    });
    if (state->value) return false;
    state->suspended = true;
    return true;
  }

  T await_resume() { return std::move(*state_->value); }

 private:
  struct State {
    std::optional<T> value;
    std::coroutine_handle<> handle;
    bool suspended = false;
  };
  std::function<void(Done)> start_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace farhand
