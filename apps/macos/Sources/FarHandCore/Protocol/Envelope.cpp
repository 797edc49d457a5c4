/*
 * Builds and reads the JSON frame that wraps a payload. The encoding calls meet in encodeObject(),
 * which checks the payload, assembles the frame and returns a failure as a value. decode() parses
 * a frame once, applies its checks and keeps the payload as JSON text; decodePayload() later
 * parses that text again into a record, a step asProtocolError() takes for error frames. The
 * file-local helpers read members leniently, so a badly typed id, re or ts is treated as absent
 * and does not fail the frame.
 */
#include "FarHandCore/Protocol/Envelope.h"

#include <chrono>
#include <cmath>

#include "FarHandCore/Protocol/EmptyPayload.h"
#include "FarHandCore/Protocol/ErrorPayload.h"
#include "FarHandCore/Protocol/Wire.h"
#include "FarHandCore/Protocol/WireJson.h"
#include "TolvaneCore/RelayedFrame.h"
#include "TolvaneCore/TolvaneCoreError.h"

namespace farhand {

namespace {

// A JSON number as a signed 64-bit integer with any fraction dropped; true and false count as 1 and
// 0. Absent for other JSON types and for numbers outside the signed 64-bit range.
std::optional<std::int64_t> truncatedInteger(const nlohmann::json &value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  // Must come before the is_number_integer() test, which is also true for unsigned values: read as
  // signed, a number above INT64_MAX would wrap to a negative one.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    const double number = std::trunc(value.get<double>());
    // The upper bound is exclusive because 2^63 is exact as a double but one more than INT64_MAX,
    // and casting it would be undefined. -2^63 itself fits. NaN fails both comparisons, so
    // isfinite() has to catch it.
    if (!std::isfinite(number) || number < -9223372036854775808.0 || number >= 9223372036854775808.0) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(number);
  }
  return std::nullopt;
}

// The version a frame states: a JSON number with a whole value that fits a signed 64-bit integer,
// else 0.
std::int64_t frameVersion(const nlohmann::json &frame) {
  const auto found = frame.find("v");
  if (found == frame.end()) return 0;
  if (found->is_number_float()) {
    const double number = found->get<double>();
    // Tested before truncatedInteger() can drop the fraction: 2.0 reads as version 2, but 2.5
    // reads as 0, not 2.
    if (std::trunc(number) != number) return 0;
  }
  return truncatedInteger(*found).value_or(0);
}

std::optional<std::string> optionalText(const nlohmann::json &frame, const char *key) {
  const auto found = frame.find(key);
  if (found == frame.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

// v is not a parameter: decode() has already refused other versions by the time it builds an
// Envelope.
Envelope::Envelope(std::string type_, std::optional<std::string> id_, std::optional<std::string> re_,
                   std::optional<std::int64_t> ts_, std::string payload_)
    : v(Wire::version),
      type(std::move(type_)),
      id(std::move(id_)),
      re(std::move(re_)),
      ts(ts_),
      payload(std::move(payload_)) {}

WireResult<std::string, EncodeError> Envelope::encodeObject(std::string_view type, const std::optional<std::string> &id,
                                                            const std::optional<std::string> &re,
                                                            std::optional<std::int64_t> ts,
                                                            const nlohmann::json &payload) {
  if (!payload.is_object()) return EncodeError{"the payload is not a JSON object"};
  // nlohmann::json's own serialiser writes NaN and infinity as null without an error, so they are
  // looked for before the frame is built.
  if (WireJson::holdsNonFiniteNumber(payload)) return EncodeError{"the payload holds a number that is not finite"};
  nlohmann::json frame = nlohmann::json::object();
  frame["v"] = Wire::version;
  frame["type"] = std::string(type);
  frame["payload"] = payload;
  if (id) frame["id"] = *id;
  if (re) frame["re"] = *re;
  if (ts) frame["ts"] = *ts;
  // Text that is not UTF-8 shows up only while writing. The type, id and re are part of the frame
  // too, so bad text in them also ends here.
  try {
    return WireJson::write(frame);
  } catch (const nlohmann::json::exception &error) {
    return EncodeError{std::string("the frame could not be written: ") + error.what()};
  }
}

WireResult<std::string, EncodeError> Envelope::encodeEmpty(std::string_view type,
                                                           const std::optional<std::string> &id) {
  const auto now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  return encode(type, id, std::nullopt, static_cast<std::int64_t>(now), EmptyPayload{});
}

WireResult<Envelope> Envelope::decode(std::string_view bytes) {
  const auto parsed = WireJson::parse(bytes);
  if (!parsed || !parsed->is_object()) return WireError::notJSONObject();
  const nlohmann::json &frame = *parsed;

  const std::int64_t version = frameVersion(frame);
  // A missing or unreadable v arrives as 0 and is reported as that version.
  if (version != Wire::version) return WireError::unsupportedVersion(version);

  const auto typeMember = frame.find("type");
  if (typeMember == frame.end() || !typeMember->is_string() || typeMember->get_ref<const std::string &>().empty()) {
    return WireError::missingType();
  }
  std::string type = typeMember->get<std::string>();

  // The check is given the received bytes, not the parsed tree. A refusal becomes a badPayload
  // error prefixed with the type.
  if (TolvaneCore::RelayedFrame::types().contains(type)) {
    try {
      TolvaneCore::RelayedFrame::check(bytes);
    } catch (const TolvaneCore::TolvaneCoreError &refusal) {
      return WireError::badPayload(type + ": " + refusal.message());
    }
  }

  std::string payload = "{}";
  const auto payloadMember = frame.find("payload");
  // A missing, null or scalar payload leaves "{}", so a record with required fields fails later,
  // in decodePayload(). An array is kept as text for the record to judge.
  if (payloadMember != frame.end() && (payloadMember->is_object() || payloadMember->is_array())) {
    try {
      payload = WireJson::write(*payloadMember);
    } catch (const nlohmann::json::exception &) {
      payload = "{}";
    }
  }

  std::optional<std::int64_t> ts;
  if (const auto tsMember = frame.find("ts"); tsMember != frame.end()) ts = truncatedInteger(*tsMember);

  return Envelope(std::move(type), optionalText(frame, "id"), optionalText(frame, "re"), ts, std::move(payload));
}

std::optional<WireError> Envelope::asProtocolError() const {
  if (type != Wire::MessageType::error) return std::nullopt;
  const auto decoded = decodePayload<ErrorPayload>();
  if (!decoded) return WireError::protocolError(std::string(Wire::ErrorCode::internalError), "undecodable error frame");
  const ErrorPayload &error = *decoded;
  // A missing retry-after becomes 0 here, so callers cannot tell it from a stated 0.
  return WireError::protocolError(error.code, error.message, error.retryAfterSec.value_or(0), error.reason);
}

}  // namespace farhand
