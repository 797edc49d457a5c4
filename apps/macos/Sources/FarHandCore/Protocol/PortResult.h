// A port call's answer, T itself, as a type no caller can drop unseen.
//
// A port's calls are virtual, and [[nodiscard]] on a virtual function is not enforced by every
// compiler (GCC 12 ignores it there); on the returned type it is enforced by all of them, through
// the interface and through the concrete type alike. So a port call that reports failure in a
// variant, a pointer (null when it failed) or an optional answers PortResult<that type>, which
// reads, converts and compares as T does. A status is an `enum class [[nodiscard]]` of its own,
// and OptionalError and WireResult are [[nodiscard]] already.
#pragma once

#include <utility>

namespace farhand {

template <typename T>
class [[nodiscard]] PortResult : public T {
 public:
  using T::T;
  PortResult() = default;
  PortResult(T value) : T(std::move(value)) {}  // NOLINT: implicit by design
};

}  // namespace farhand
