// A value or the error that stands in for it. Used by the frame codec: decoding gives a
// WireResult<T> (error WireError), encoding a WireResult<std::string, EncodeError>. [[nodiscard]],
// as OptionalError is: a caller that drops one fails to build.
#pragma once

#include <cassert>
#include <utility>
#include <variant>

#include "FarHandCore/Protocol/WireError.h"

namespace farhand {

template <typename T, typename E = WireError>
class [[nodiscard]] WireResult {
 public:
  WireResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  WireResult(E error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  const T &value() const & {
    assert(ok());
    return std::get<0>(state_);
  }
  T &&value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  const E &error() const {
    assert(!ok());
    return std::get<1>(state_);
  }
  const T &operator*() const & { return value(); }
  const T *operator->() const { return &value(); }

 private:
  std::variant<T, E> state_;
};

}  // namespace farhand
