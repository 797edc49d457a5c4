/*
 * Makes the core's C functions callable by name with a list of Argument values, working out from
 * each function's own signature how to pass them. classify() sorts every C parameter type at
 * compile time, and Shape folds each pointer and its length into one argument and supplies the
 * invoke() that unpacks the list again. entry() joins that shape to the argument names, exports()
 * keeps the resulting table, and findExport() searches it. invoke() checks neither the number nor
 * the kinds of the arguments, so a caller has to match them to the Export's argument list first.
 */
#include "ExportTable.h"

#include <array>
#include <cstddef>
#include <type_traits>

#include "tolvane_core.h"

namespace tolvane_ffi {
namespace {

// What one C parameter is.
enum class Param { TextPointer, BytePointer, Length, Int32, Int64, Pake, Session, Reply };

// Depends on the template parameter so that a static_assert using it fires only when its branch is
// instantiated; a plain false could reject the template itself.
template <typename>
inline constexpr bool kUnknownType = false;

// Compares exact types, so const matters: const char * is text going in, while char * is a reply
// string. Handles are compared by pointee with const removed, so a const TolvaneSession * counts
// as a Session too. Any other type stops the build.
template <typename T>
constexpr Param classify() {
  using Pointee = std::remove_cv_t<std::remove_pointer_t<T>>;
  if constexpr (std::is_same_v<T, const char *>) {
    return Param::TextPointer;
  } else if constexpr (std::is_same_v<T, const std::uint8_t *>) {
    return Param::BytePointer;
  } else if constexpr (std::is_same_v<T, std::size_t>) {
    return Param::Length;
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return Param::Int32;
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return Param::Int64;
  } else if constexpr (std::is_pointer_v<T> && std::is_same_v<Pointee, TolvanePake>) {
    return Param::Pake;
  } else if constexpr (std::is_pointer_v<T> && std::is_same_v<Pointee, TolvaneSession>) {
    return Param::Session;
  } else if constexpr (std::is_same_v<T, char *>) {
    return Param::Reply;
  } else {
    static_assert(kUnknownType<T>, "an export parameter type tolvane-ffi does not know: teach classify()");
  }
}

// Turns a parameter into the kind shown to callers. Length has no kind of its own and is filtered
// out by kKinds before this is called, so the fallthrough to Reply serves Reply alone.
constexpr ArgKind kindOf(Param param) {
  switch (param) {
    case Param::TextPointer:
      return ArgKind::Text;
    case Param::BytePointer:
      return ArgKind::Bytes;
    case Param::Int32:
      return ArgKind::Int32;
    case Param::Int64:
      return ArgKind::Int64;
    case Param::Pake:
      return ArgKind::Pake;
    case Param::Session:
      return ArgKind::Session;
    case Param::Reply:
    case Param::Length:
      break;
  }
  return ArgKind::Reply;
}

template <auto Fn>
struct Shape;

// Matches a function pointer given as a template value and takes its result type R and parameter
// types P apart. The constants below all follow from these, so a changed declaration in the C
// header changes the table at the next build.
template <typename R, typename... P, R (*Fn)(P...)>
struct Shape<Fn> {
  static constexpr std::size_t kParams = sizeof...(P);
  static constexpr std::array<Param, kParams> kParamList{classify<P>()...};

  // Handles are C pointers as well, but they carry no length and so do not count here.
  static constexpr bool isPointer(Param p) { return p == Param::TextPointer || p == Param::BytePointer; }

  // Every text or byte pointer is followed by its length, and every length follows one.
  static constexpr bool kPairsWellFormed = [] {
    for (std::size_t i = 0; i < kParams; ++i) {
      // The end test comes first so that the last parameter never reads past the list; the i == 0
      // test below guards the other end in the same way.
      if (isPointer(kParamList[i]) && (i + 1 == kParams || kParamList[i + 1] != Param::Length)) return false;
      if (kParamList[i] == Param::Length && (i == 0 || !isPointer(kParamList[i - 1]))) return false;
    }
    return true;
  }();
  // kArgumentOf relies on this: a length in first place would make its next - 1 wrap below zero.
  static_assert(kPairsWellFormed, "a pointer argument without its length (or a length without its pointer)");

  // The argument each parameter reads from.
  static constexpr std::array<std::size_t, kParams> kArgumentOf = [] {
    std::array<std::size_t, kParams> out{};
    std::size_t next = 0;
    // A length shares the argument of the pointer before it; everything else takes the next one.
    // For (TolvaneSession *, const char *, size_t, int64_t) the result is 0, 1, 1, 2: four
    // parameters read from three arguments.
    for (std::size_t i = 0; i < kParams; ++i)
      out[i] = kParamList[i] == Param::Length ? next - 1 : next++;
    return out;
  }();

  static constexpr std::size_t kArguments = [] {
    std::size_t count = 0;
    for (Param p : kParamList)
      count += p == Param::Length ? 0 : 1;
    return count;
  }();

  // Walks the parameters in the same order as kArgumentOf, so an argument has the same index in
  // both. The example above gives Session, Text, Int64.
  static constexpr std::array<ArgKind, kArguments> kKinds = [] {
    std::array<ArgKind, kArguments> out{};
    std::size_t next = 0;
    for (Param p : kParamList) {
      if (p != Param::Length) out[next++] = kindOf(p);
    }
    return out;
  }();

  // Exact types again: a function returning a number or a const pointer does not compile until a
  // ResultKind and a branch in invoke() exist for it.
  static constexpr ResultKind kResult = [] {
    if constexpr (std::is_void_v<R>) {
      return ResultKind::Nothing;
    } else if constexpr (std::is_same_v<R, char *>) {
      return ResultKind::Reply;
    } else if constexpr (std::is_same_v<R, TolvanePake *>) {
      return ResultKind::Pake;
    } else if constexpr (std::is_same_v<R, TolvaneSession *>) {
      return ResultKind::Session;
    } else {
      static_assert(kUnknownType<R>, "an export result type tolvane-ffi does not know");
    }
  }();

  template <typename T, std::size_t I>
  static T pass(const std::vector<Argument> &arguments) {
    const Argument &argument = arguments[kArgumentOf[I]];
    if constexpr (std::is_same_v<T, const char *>) {
      return argument.data ? argument.data->data() : nullptr;
    } else if constexpr (std::is_same_v<T, const std::uint8_t *>) {
      return argument.data ? reinterpret_cast<const std::uint8_t *>(argument.data->data()) : nullptr;
    } else if constexpr (std::is_same_v<T, std::size_t>) {
      return argument.data ? argument.data->size() : 0;
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
      // The number has to fit 32 bits by now, since the cast keeps only the low ones: 4294967297
      // would arrive as 1.
      return static_cast<std::int32_t>(argument.number);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
      return argument.number;
    } else {
      // Takes the handles and also the char * of a reply, which travels in handle rather than
      // data. The cast cannot tell one pointee from another, so the argument's kind must have been
      // matched beforehand.
      return static_cast<T>(argument.handle);
    }
  }

  static Result invoke(const std::vector<Argument> &arguments) {
    return [&]<std::size_t... I>(std::index_sequence<I...>)->Result {
      if constexpr (kResult == ResultKind::Nothing) {
        Fn(pass<P, I>(arguments)...);
        return Result{};
      } else if constexpr (kResult == ResultKind::Reply) {
        return Result{kResult, Fn(pass<P, I>(arguments)...), nullptr};
      } else {
        // Pake and Session results both travel as the untyped handle, with kResult telling them
        // apart. Nothing here frees a returned pointer; that is left to whoever receives the
        // Result.
        return Result{kResult, nullptr, Fn(pass<P, I>(arguments)...)};
      }
    }
    (std::index_sequence_for<P...>{});
  }
};

template <auto Fn, typename... Names>
Export entry(std::string_view name, Names... names) {
  using S = Shape<Fn>;
  // Only the count is checked. Names are matched by position, so two swapped names compile and
  // label the wrong arguments. Lengths get no name.
  static_assert(sizeof...(Names) == S::kArguments, "one name per argument of the export");
  const std::array<std::string_view, sizeof...(Names)> list{names...};
  Export out{name, {}, S::kResult, &S::invoke};
  for (std::size_t i = 0; i < list.size(); ++i)
    out.arguments.emplace_back(list[i], S::kKinds[i]);
  return out;
}

}  // namespace

// Built on the first call and kept for the rest of the program, so references and pointers into it
// stay valid. A new export needs just one entry here with a name for each argument; kinds and
// result come from its signature.
const std::vector<Export> &exports() {
  // In the header's order; names as the core names its arguments.
  static const std::vector<Export> table = {
      entry<&tolvane_string_free>("string_free", "reply"),
      entry<&tolvane_access_code_generate>("access_code_generate"),
      entry<&tolvane_pake_new>("pake_new", "is_controller", "access_code", "device_id", "session_id", "own_pubkey"),
      entry<&tolvane_pake_step>("pake_step", "pake", "step", "payload_base64"),
      entry<&tolvane_pake_free>("pake_free", "pake"),
      entry<&tolvane_pake_guess_admit>("pake_guess_admit", "ledger_json", "now_ms"),
      entry<&tolvane_pake_guess_reply_sent>("pake_guess_reply_sent", "ledger_json", "now_ms"),
      entry<&tolvane_pake_guess_confirmed>("pake_guess_confirmed", "ledger_json", "now_ms"),
      entry<&tolvane_consent_admit>("consent_admit", "ledger_json", "now_ms"),
      entry<&tolvane_consent_prompted>("consent_prompted", "ledger_json", "now_ms"),
      entry<&tolvane_consent_allowed>("consent_allowed", "ledger_json", "now_ms"),
      entry<&tolvane_ledger_prune>("ledger_prune", "counters_json", "now_ms"),
      entry<&tolvane_pubkey_canonical>("pubkey_canonical", "pubkey"),
      entry<&tolvane_pubkey_fingerprint>("pubkey_fingerprint", "pubkey"),
      entry<&tolvane_signing_message>("signing_message", "purpose", "payload"),
      entry<&tolvane_sdp_fingerprints>("sdp_fingerprints", "sdp"),
      entry<&tolvane_sdp_without_candidates>("sdp_without_candidates", "sdp"),
      entry<&tolvane_sdp_signing_message>("sdp_signing_message", "pake", "session_id", "sdp_type", "sdp"),
      entry<&tolvane_sdp_verify>("sdp_verify", "pake", "session_id", "sdp_type", "sdp", "fp", "pubkey", "sig", "mac",
                                 "expected_pubkey"),
      entry<&tolvane_relayed_check>("relayed_check", "frame_json"),
      entry<&tolvane_session_new>("session_new", "is_controller", "ice_restart_delay_ms", "ice_failure_grace_ms",
                                  "renew_interval_ms"),
      entry<&tolvane_session_free>("session_free", "session"),
      entry<&tolvane_session_state>("session_state", "session"),
      entry<&tolvane_session_tick>("session_tick", "session", "now_ms"),
      entry<&tolvane_session_connect_requested>("session_connect_requested", "session", "device_id", "access_code",
                                                "remember"),
      entry<&tolvane_session_connect_failed>("session_connect_failed", "session", "code"),
      entry<&tolvane_session_signaling_authenticated>("session_signaling_authenticated", "session",
                                                      "active_session_id"),
      entry<&tolvane_session_signaling_lost>("session_signaling_lost", "session"),
      entry<&tolvane_session_granted>("session_granted", "session", "session_id", "session_token", "host_device_id",
                                      "controller_device_id", "now_ms"),
      entry<&tolvane_session_pake_succeeded>("session_pake_succeeded", "session", "now_ms"),
      entry<&tolvane_session_consent_answered>("session_consent_answered", "session", "allow", "prompt_id", "now_ms"),
      entry<&tolvane_session_ice_servers_arrived>("session_ice_servers_arrived", "session", "session_id"),
      entry<&tolvane_session_ice_state_changed>("session_ice_state_changed", "session", "ice_state", "now_ms"),
      entry<&tolvane_session_resume_succeeded>("session_resume_succeeded", "session", "session_id", "session_token",
                                               "now_ms"),
      entry<&tolvane_session_resume_failed>("session_resume_failed", "session", "code", "retry_after_sec"),
      entry<&tolvane_session_renew_succeeded>("session_renew_succeeded", "session", "session_id", "session_token",
                                              "now_ms"),
      entry<&tolvane_session_renew_failed>("session_renew_failed", "session", "code"),
      entry<&tolvane_session_close_locally>("session_close_locally", "session", "reason"),
      entry<&tolvane_session_user_ended>("session_user_ended", "session", "reason"),
      entry<&tolvane_session_set_consent_required>("session_set_consent_required", "session", "required"),
      entry<&tolvane_session_set_relay_only>("session_set_relay_only", "session", "relay_only"),
      entry<&tolvane_session_set_remembered_access_code>("session_set_remembered_access_code", "session",
                                                         "access_code"),
  };
  return table;
}

const Export *findExport(std::string_view name) {
  // The prefix is optional and 8 characters long, so "tolvane_pake_new" and "pake_new" find the
  // same entry. An unknown name gives null.
  if (name.starts_with("tolvane_")) name.remove_prefix(8);
  for (const Export &candidate : exports()) {
    if (candidate.name == name) return &candidate;
  }
  return nullptr;
}

std::string_view kindName(ArgKind kind) {
  switch (kind) {
    case ArgKind::Int32:
      return "int32";
    case ArgKind::Int64:
      return "int64";
    case ArgKind::Text:
      return "text";
    case ArgKind::Bytes:
      return "bytes";
    case ArgKind::Pake:
      return "pake";
    case ArgKind::Session:
      return "session";
    case ArgKind::Reply:
      return "reply";
  }
  // Reached only by a value outside the enumerators. With no default case, a compiler can warn
  // when a new ArgKind is not handled above.
  return "?";
}

}  // namespace tolvane_ffi
