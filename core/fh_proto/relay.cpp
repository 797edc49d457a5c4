/*
 * Turns a peer's JSON payload into one of three typed records, or into a sentence saying why it
 * was refused. decode rejects non-objects and null members, picks the branch for the type and
 * passes a schema table, a reader and a validator to read_kind. That runs them in a fixed order:
 * the schema check proves presence and types, the reader converts without checking again, and the
 * validator then tests the values. Validators return only the name of the failing member, which
 * malformed turns into the sentence.
 */
#include "fh_proto/relay.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <span>

#include "fh_proto/envelope.h"
#include "fh_proto/ice_candidate.h"
#include "fh_session/input.h"

namespace fh_proto::relay {
namespace {

using Json = nlohmann::json;

// The JSON type a member must have; schema_fault maps each kind to its test.
enum class Kind { Text, Integer, Flag };

struct Member {
  std::string_view name;
  Kind kind;
  bool required;
};

// The readers in decode rely on these tables: a member's kind here must match the type its reader
// extracts, or nlohmann's get would throw instead of the payload being refused.
constexpr Member kIceSchema[] = {
    {"sessionId", Kind::Text, true},
    {"candidate", Kind::Text, true},
    {"sdpMid", Kind::Text, false},
    {"sdpMLineIndex", Kind::Integer, false},
};

// Only the first three members are required. The others become empty strings or false when absent,
// and validate_sdp accepts those defaults.
constexpr Member kSdpSchema[] = {
    {"sessionId", Kind::Text, true}, {"sdpType", Kind::Text, true}, {"sdp", Kind::Text, true},
    {"restart", Kind::Flag, false},  {"fp", Kind::Text, false},     {"pubkey", Kind::Text, false},
    {"sig", Kind::Text, false},      {"mac", Kind::Text, false},
};

constexpr Member kPakeSchema[] = {
    {"sessionId", Kind::Text, true},
    {"step", Kind::Integer, true},
    {"payload", Kind::Text, true},
};

constexpr std::string_view kNotAnObject = "payload is not a JSON object without null members";
constexpr std::string_view kSchemaPrefix = "payload does not match the schema: ";

bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_base64_char(char c) { return is_alnum(c) || c == '+' || c == '/'; }
// Accepts "=" at any position, so this limits the characters and does not prove well-formed
// base64.
bool is_key_char(char c) { return is_base64_char(c) || c == '='; }
bool is_mid_char(char c) { return is_alnum(c) || c == '+' || c == '-' || c == '.' || c == '/' || c == '_'; }
bool is_fingerprint_char(char c) { return is_alnum(c) || c == ' ' || c == '\n' || c == '-' || c == ':'; }

// At most `max_length` bytes (possibly none), each accepted by `allowed`.
template <typename Allowed>
bool at_most(std::string_view text, std::size_t max_length, Allowed allowed) {
  return text.size() <= max_length && std::all_of(text.begin(), text.end(), allowed);
}

// Dumping the name as a JSON string adds the quotes and escapes control characters, so a peer's
// member name cannot break up the error sentence.
std::string quoted_name(std::string_view name) { return Json(std::string(name)).dump(); }

bool is_int32(const Json &value) {
  // The unsigned test must come first, because is_number_integer is also true for unsigned values.
  // Otherwise 18446744073709551615 would convert to -1 as a signed number and pass. A number
  // written as 1.0 is stored as floating point and refused.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= std::numeric_limits<std::int32_t>::max();
  if (value.is_number_integer()) {
    auto number = value.get<std::int64_t>();
    return number >= std::numeric_limits<std::int32_t>::min() && number <= std::numeric_limits<std::int32_t>::max();
  }
  return false;
}

// The first way the payload breaks its schema: a repeated or unknown member, one of the wrong
// type, or a required one missing.
std::optional<std::string> schema_fault(const Payload &payload, std::span<const Member> schema) {
  auto find = [&](std::string_view name) {
    return std::find_if(schema.begin(), schema.end(), [&](const Member &member) { return member.name == name; });
  };
  for (const auto &name : payload.repeated) {
    // A repeated name outside the schema is passed over here and reported as unknown by the next
    // loop.
    if (find(name) != schema.end()) return "member " + quoted_name(name) + " given twice";
  }
  // nlohmann's default object is sorted by name, so with several faults the first in name order is
  // reported, not the first the peer wrote.
  for (const auto &[name, value] : payload.value.items()) {
    auto member = find(name);
    if (member == schema.end()) return "unknown member " + quoted_name(name);
    switch (member->kind) {
      case Kind::Text:
        if (!value.is_string()) return "member " + quoted_name(name) + " must be a string";
        break;
      case Kind::Integer:
        if (!is_int32(value))
          return "member " + quoted_name(name) + " must be a whole number in the signed 32-bit range";
        break;
      case Kind::Flag:
        if (!value.is_boolean()) return "member " + quoted_name(name) + " must be true or false";
        break;
    }
  }
  // Runs last, so a misspelt required member is reported as unknown rather than as missing.
  for (const auto &member : schema) {
    if (member.required && !payload.value.contains(member.name)) return "missing member " + quoted_name(member.name);
  }
  return std::nullopt;
}

// Call only after schema_fault has passed: a value that is not a string would make get throw. An
// absent member and an empty string look the same to the caller.
std::string text_member(const Json &object, std::string_view name) {
  auto found = object.find(name);
  return found == object.end() ? std::string() : found->get<std::string>();
}

std::optional<std::int32_t> integer_member(const Json &object, std::string_view name) {
  auto found = object.find(name);
  if (found == object.end()) return std::nullopt;
  // The cast loses nothing because is_int32 has already bounded the value.
  return static_cast<std::int32_t>(found->get<std::int64_t>());
}

RelayError malformed(std::string_view field) {
  return RelayError{std::string(field) + " is out of range or malformed"};
}

// The type as a quoted string with backslash escapes: double quote, backslash, tab, line feed,
// carriage return and NUL by their short forms, every other control character (C0, DEL, C1) as
// \u{hex}. Other characters are kept, so the sentence stays readable for any type a peer sends.
std::string quoted_type(std::string_view type) {
  std::string out = "\"";
  for (std::size_t i = 0; i < type.size(); ++i) {
    const auto byte = static_cast<unsigned char>(type[i]);
    char escape[16];
    switch (byte) {
      case '"':
        out += "\\\"";
        // Inside this switch, continue moves on to the next byte of the loop, skipping the tests
        // below; only the default case reaches them.
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (byte < 0x20 || byte == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\u{%x}", byte);
      out += escape;
    } else if (byte == 0xC2 && i + 1 < type.size() && static_cast<unsigned char>(type[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(type[i + 1]) <= 0x9F) {
      std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned char>(type[i + 1]));
      out += escape;
      ++i;
    } else {
      // Bytes of other multi-byte characters are copied one at a time, which keeps the sequences
      // intact.
      out += type[i];
    }
  }
  out += '"';
  return out;
}

template <typename Record, typename Read, typename Validate>
std::variant<Relay, RelayError> read_kind(const Payload &payload, std::span<const Member> schema, Read read,
                                          Validate validate) {
  // Must precede `read`, whose conversions assume that required members exist and that types are
  // right.
  if (auto fault = schema_fault(payload, schema)) return RelayError{std::string(kSchemaPrefix) + *fault};
  Record record = read(payload.value);
  if (auto field = validate(record)) return malformed(*field);
  return Relay{std::move(record)};
}

}  // namespace

std::optional<std::string_view> validate_ice(const Ice &ice) {
  if (!envelope::valid_session_id(ice.session_id)) return "sessionId";
  // An empty candidate skips the grammar, which would refuse it, because it marks the end of the
  // candidates.
  if (!ice.candidate.empty() && !valid_ice_candidate(ice.candidate)) return "candidate";
  if (!at_most(ice.sdp_mid, 32, is_mid_char)) return "sdpMid";
  // The schema has already capped the index at the 32-bit maximum, so only negative values remain
  // to refuse. An absent index passes.
  if (ice.sdp_m_line_index && *ice.sdp_m_line_index < 0) return "sdpMLineIndex";
  return std::nullopt;
}

std::optional<std::string_view> validate_sdp(const signaling::Sdp &sdp) {
  if (!envelope::valid_session_id(sdp.session_id)) return "sessionId";
  const auto &type = sdp.sdp_type;
  // This rule is wider than what decode lets through; decode applies the session's own type rule
  // afterwards and answers with a different sentence.
  if (type != "offer" && type != "answer" && type != "pranswer" && type != "rollback") return "sdpType";
  if (sdp.sdp.size() < 3 || sdp.sdp.size() > 65'536 || !sdp.sdp.starts_with("v=0") ||
      sdp.sdp.find('\0') != std::string::npos) {
    return "sdp";
  }
  if (!at_most(sdp.fp, 1'024, is_fingerprint_char)) return "fp";
  if (!at_most(sdp.pubkey, 256, is_key_char)) return "pubkey";
  if (!at_most(sdp.sig, 256, is_key_char)) return "sig";
  if (!at_most(sdp.mac, 128, is_key_char)) return "mac";
  return std::nullopt;
}

std::optional<std::string_view> validate_pake(const signaling::Pake &pake) {
  if (!envelope::valid_session_id(pake.session_id)) return "sessionId";
  // Also refuses 0, the value decode's reader falls back to for an absent step.
  if (pake.step < 1 || pake.step > 3) return "step";
  // The shape of standard padded base64: whole quads, at most two "=" and only at the end.
  const std::string_view payload = pake.payload;
  const std::size_t length = payload.size();
  const std::size_t unpadded = payload.find_last_not_of('=') + 1;  // npos + 1 == 0 when all "="
  // "QUI=" has length 4 and unpadded 3, so one pad character passes. "Q===" has three and is
  // refused. In "QQ=A" the last character is not "=", so unpadded is 4 and the inner "=" fails the
  // character test. The length test also keeps an empty payload out.
  if (length == 0 || length > 4'096 || length % 4 != 0 || length - unpadded > 2 ||
      !std::all_of(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(unpadded), is_base64_char)) {
    return "payload";
  }
  return std::nullopt;
}

std::variant<Relay, RelayError> decode(std::string_view type, const Payload &payload) {
  const Json &value = payload.value;
  // The object test comes first so that the null scan runs over members only. An empty object
  // passes here and is refused later for its missing members.
  if (!value.is_object() ||
      std::any_of(value.begin(), value.end(), [](const Json &member) { return member.is_null(); })) {
    return RelayError{std::string(kNotAnObject)};
  }
  if (type == "sdp") {
    auto result = read_kind<signaling::Sdp>(
        payload, kSdpSchema,
        [](const Json &object) {
          auto restart = object.find("restart");
          // The values are matched to the fields of Sdp by position. Most are strings, so swapping
          // two of them would still compile and put text in the wrong field.
          return signaling::Sdp{text_member(object, "sessionId"), text_member(object, "sdpType"),
                                text_member(object, "sdp"),       restart != object.end() && restart->get<bool>(),
                                text_member(object, "fp"),        text_member(object, "pubkey"),
                                text_member(object, "sig"),       text_member(object, "mac")};
        },
        validate_sdp);
    // When read_kind returned an error this pointer is null and the error passes through
    // unchanged. The narrower type rule therefore applies only to a description whose other
    // members are already accepted.
    if (const auto *relay = std::get_if<Relay>(&result)) {
      const auto &sdp_type = std::get<signaling::Sdp>(*relay).sdp_type;
      if (!fh_session::input::sdp_type(sdp_type)) {
        return RelayError{std::string(fh_session::input::text(fh_session::input::InputError::SdpType))};
      }
    }
    return result;
  }
  if (type == "ice") {
    return read_kind<Ice>(
        payload, kIceSchema,
        [](const Json &object) {
          // The index stays optional, so an absent one remains distinct from index 0.
          return Ice{text_member(object, "sessionId"), text_member(object, "candidate"), text_member(object, "sdpMid"),
                     integer_member(object, "sdpMLineIndex")};
        },
        validate_ice);
  }
  if (type == "pake") {
    return read_kind<signaling::Pake>(
        payload, kPakeSchema,
        [](const Json &object) {
          // The schema requires step, so the fallback is only there to unwrap the optional.
          return signaling::Pake{text_member(object, "sessionId"), integer_member(object, "step").value_or(0),
                                 text_member(object, "payload")};
        },
        validate_pake);
  }
  // The type is text from outside, so it is escaped before it goes into the sentence. Matching is
  // exact: "SDP" ends up here too.
  return RelayError{quoted_type(type) + " is not a relayed type"};
}

}  // namespace fh_proto::relay
