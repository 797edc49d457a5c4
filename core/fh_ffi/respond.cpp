/*
 * Turns what an export body produces, or the exception it throws, into one malloc'd JSON string. A
 * success object gains "ok" and a refusal goes through error_object; both are then rendered and
 * copied for C. Invalid UTF-8 is replaced during rendering, so a bad byte in a message does not
 * cost the caller the whole reply.
 */
#include "fh_ffi/respond.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace fh_ffi {
namespace {

char *copy_to_c(const std::string &text) {
  // One byte more than the text for the terminator: the 11 characters of {"ok":true} take 12.
  char *out = static_cast<char *>(std::malloc(text.size() + 1));
  if (out == nullptr) return nullptr;
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return out;
}

}  // namespace

Json error_object(const CoreError &error) {
  Json object = Json::object();
  object["error"] = error.message;
  if (error.kind) object["kind"] = *error.kind;
  object["ok"] = false;
  return object;
}

char *into_c_string(const Json &reply) {
  std::string text;
  try {
    text = reply.dump(-1, ' ', false, Json::error_handler_t::replace);
  } catch (...) {
    return copy_to_c(kNulReply);
  }
  if (text.find('\0') != std::string::npos) return copy_to_c(kNulReply);
  return copy_to_c(text);
}

char *respond(const char *fault_text, const std::function<Outcome()> &body) {
  try {
    Json reply;
    {
      Outcome outcome = body();
      if (auto *success = std::get_if<Json>(&outcome)) {
        reply = std::move(*success);
        // Only an object can hold "ok", so anything else is thrown to the handler below and
        // answered with the fault text.
        if (!reply.is_object()) throw std::logic_error("export body answered a non-object");
        reply["ok"] = true;
      } else {
        reply = error_object(std::get<CoreError>(outcome));
      }
    }
    return into_c_string(reply);
  } catch (...) {
    try {
      return into_c_string(error_object(CoreError{fault_text, {}}));
    } catch (...) {
      return nullptr;
    }
  }
}

}  // namespace fh_ffi
