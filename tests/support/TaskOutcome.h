// Runs a QCoro task to its end from a test and hands back its value or the error it threw.
//
// QCoro::waitFor never returns when the awaited task throws, so tests of throwing tasks wait
// through this wrapper, which catches Error inside a coroutine of its own. Other exceptions fail
// the test.
#pragma once

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace farhand::testing {

template <typename Error, typename T>
struct TaskOutcome {
  std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
  std::optional<Error> error;
};

template <typename Error, typename T>
QCoro::Task<TaskOutcome<Error, T>> captureOutcome(QCoro::Task<T> task) {
  TaskOutcome<Error, T> outcome;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      outcome.value.emplace();
    } else {
      outcome.value.emplace(co_await std::move(task));
    }
  } catch (const Error &error) {
    outcome.error.emplace(error);
  } catch (const std::exception &other) {
    ADD_FAILURE() << "the task threw " << other.what();
  }
  co_return outcome;
}

// The task's outcome, after running the event loop until it ended.
template <typename Error, typename T>
TaskOutcome<Error, T> outcomeOf(QCoro::Task<T> task) {
  return QCoro::waitFor(captureOutcome<Error, T>(std::move(task)));
}

}  // namespace farhand::testing
