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
// std::optional is used as it is (no wrapper), so an error can be returned directly, success is
// `return {};` (or std::nullopt), and tests compare with std::nullopt or with an error.
#pragma once

#include <optional>

namespace farhand {

template <typename E>
using OptionalError = std::optional<E>;

}  // namespace farhand
