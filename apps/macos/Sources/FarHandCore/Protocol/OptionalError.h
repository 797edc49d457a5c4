// The result of an operation that may fail and has nothing else to give: empty when it succeeded,
// the error when it failed.
//
// The core's convention for "may fail" results is this one and WireResult<T, E> beside it: an
// operation that answers a value returns WireResult (the value or the error), one that answers
// nothing returns OptionalError (nothing or the error). Neither uses a bool for success. Because
// an OptionalError tests true when the operation FAILED, a call site binds it to a name that
// says so rather than testing the call itself:
//
//   if (const auto notSent = peer.sendPing()) log(notSent->text());
//
// Both are [[nodiscard]] and our targets build with -Werror=unused-result: a caller handles the
// failure, or discards it with `(void)` and a comment saying why nothing is lost.
//
// It reads as a std::optional<E> does: success is `return {};` (or std::nullopt), an error (or
// anything an E is made from) is returned directly, and tests compare with std::nullopt or with an
// error. A std::optional<E> converts to it, and it to one (for a result that is stored).
#pragma once

#include <concepts>
#include <optional>
#include <type_traits>
#include <utility>

namespace farhand {

template <typename E>
class OptionalError;

// What an OptionalError<E> is made from besides std::nullopt, std::optional<E> and itself: an
// error, or anything an error is made from.
template <typename U, typename E>
concept ErrorSource = std::is_constructible_v<E, U &&> && !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> &&
                      !std::is_same_v<std::remove_cvref_t<U>, std::optional<E>> &&
                      !std::is_same_v<std::remove_cvref_t<U>, OptionalError<E>>;

template <typename E>
class [[nodiscard]] OptionalError {
 public:
  using value_type = E;

  constexpr OptionalError() noexcept = default;
  constexpr OptionalError(std::nullopt_t) noexcept {}  // NOLINT: implicit by design
  template <ErrorSource<E> U>
  constexpr OptionalError(U &&error) : error_(std::forward<U>(error)) {}         // NOLINT: implicit by design
  constexpr OptionalError(std::optional<E> error) : error_(std::move(error)) {}  // NOLINT: implicit by design

  constexpr bool has_value() const noexcept { return error_.has_value(); }
  constexpr explicit operator bool() const noexcept { return error_.has_value(); }

  constexpr const E &operator*() const & { return *error_; }
  constexpr E &operator*() & { return *error_; }
  constexpr E &&operator*() && { return *std::move(error_); }
  constexpr const E *operator->() const { return &*error_; }
  constexpr E *operator->() { return &*error_; }
  constexpr const E &value() const & { return error_.value(); }
  constexpr E &value() & { return error_.value(); }
  constexpr E &&value() && { return std::move(error_).value(); }
  template <typename U>
  constexpr E value_or(U &&fallback) const & {
    return error_.value_or(std::forward<U>(fallback));
  }

  constexpr void reset() noexcept { error_.reset(); }
  template <typename... Args>
  constexpr E &emplace(Args &&...args) {
    return error_.emplace(std::forward<Args>(args)...);
  }

  // The same error as a plain optional, for code that stores it.
  constexpr const std::optional<E> &asOptional() const noexcept { return error_; }
  constexpr operator std::optional<E>() const & { return error_; }        // NOLINT: implicit by design
  constexpr operator std::optional<E>() && { return std::move(error_); }  // NOLINT: implicit by design

  friend constexpr bool operator==(const OptionalError &result, std::nullopt_t) noexcept { return !result.error_; }
  // Made only where used, so an error type without == is fine until it is compared. An error and
  // a std::optional<E> are compared exactly (std::optional's own comparisons would take this as a
  // value); anything else is made into one of them first, by the caller.
  friend constexpr bool operator==(const OptionalError &a, const OptionalError &b) { return a.error_ == b.error_; }
  template <std::same_as<E> Error>
  friend constexpr bool operator==(const OptionalError &a, const Error &b) {
    return a.error_ == b;
  }
  friend constexpr bool operator==(const OptionalError &a, const std::optional<E> &b) { return a.error_ == b; }

 private:
  std::optional<E> error_;
};

}  // namespace farhand
