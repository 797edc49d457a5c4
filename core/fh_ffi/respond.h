// Turning an export body's outcome into the reply text every export (but the session family)
// answers with.
//
// respond runs the body under a fault guard: any exception escaping the body (a failed internal
// consistency check, an allocation failure) becomes the refusal with the export's fault text. The
// reply is compact JSON with sorted keys, plus "ok"; the caller releases it with
// tolvane_string_free. Returns null only when no reply text could be allocated.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <variant>

#include "fh_ffi/error.h"
#include "fh_ffi/text.h"

namespace fh_ffi {

using Json = nlohmann::json;
using Outcome = std::variant<Json, CoreError>;

// The fixed reply used when a rendered reply would hold a NUL byte.
inline constexpr const char *kNulReply = R"({"ok":false,"error":"result contained a NUL byte"})";

// {"error": message, "kind": kind (when present), "ok": false}
Json error_object(const CoreError &error);

// Renders compact JSON with sorted keys into a malloc'd NUL-terminated copy, or the fixed NUL reply.
char *into_c_string(const Json &reply);

char *respond(const char *fault_text, const std::function<Outcome()> &body);

// The refusal held by a read argument, if any.
template <typename T>
const CoreError *refusal_of(const text::Read<T> &read) {
  return std::get_if<CoreError>(&read);
}

}  // namespace fh_ffi
