// One frame of the system's own protocol: on the signalling WebSocket and on the data channels
// "ctrl" and "hi" alike.
//
// The codec is pure: every call builds its own JSON values and nothing is cached, so it is safe on
// any thread (the system uses it on the main thread).
//
// Writing: the frame is compact JSON with the keys of every object sorted, optional members left
// out, "/" written as "\/"; so its members stand in the order id, payload, re, ts, type, v.
// Reading applies its checks in a fixed order and reports the first that fails: not a JSON object,
// unsupported version, missing type, then the shared core's check of a relayed frame ("sdp",
// "ice", "pake"). The payload never makes a frame fail; whether it reads as the expected record is
// settled by decodePayload().
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "FarHandCore/Protocol/PayloadReader.h"
#include "FarHandCore/Protocol/WireBounds.h"
#include "FarHandCore/Protocol/WireError.h"
#include "FarHandCore/Protocol/WireJson.h"
#include "FarHandCore/Protocol/WireResult.h"

namespace farhand {

// Why a frame could not be written: a payload value JSON cannot hold (a number that is not finite,
// text that is not UTF-8). Nothing is written in that case.
struct EncodeError {
  std::string message;
  bool operator==(const EncodeError &) const = default;
};

// A payload record: a plain value with
//   static constexpr std::string_view typeName;         // named in decoding errors
//   nlohmann::json toJson() const;                       // one object, keys = field names
//   static T fromJson(const nlohmann::json &);           // throws PayloadDecodeError or
//                                                        // WireBounds::OutOfRange
template <typename T>
concept PayloadRecord = requires(const T &record, const nlohmann::json &json) {
  { T::typeName } -> std::convertible_to<std::string_view>;
  { record.toJson() } -> std::convertible_to<nlohmann::json>;
  { T::fromJson(json) } -> std::same_as<T>;
};

struct Envelope {
  Envelope(std::string type, std::optional<std::string> id, std::optional<std::string> re,
           std::optional<std::int64_t> ts, std::string payload);

  std::int64_t v;  // always Wire::version
  std::string type;
  std::optional<std::string> id;
  std::optional<std::string> re;
  std::optional<std::int64_t> ts;  // sender's clock, milliseconds since 1970
  std::string payload;             // UTF-8 JSON text of the payload; "{}" when the frame had none

  bool operator==(const Envelope &) const = default;

  template <PayloadRecord T>
  static WireResult<std::string, EncodeError> encode(std::string_view type, const std::optional<std::string> &id,
                                                     const std::optional<std::string> &re,
                                                     std::optional<std::int64_t> ts, const T &payload) {
    return encodeObject(type, id, re, ts, payload.toJson());
  }
  // As encode() with a payload already in JSON form (must be an object).
  static WireResult<std::string, EncodeError> encodeObject(std::string_view type, const std::optional<std::string> &id,
                                                           const std::optional<std::string> &re,
                                                           std::optional<std::int64_t> ts,
                                                           const nlohmann::json &payload);
  // An EmptyPayload frame with the given id, no re, and ts = now.
  static WireResult<std::string, EncodeError> encodeEmpty(std::string_view type, const std::optional<std::string> &id);

  static WireResult<Envelope> decode(std::string_view bytes);

  template <PayloadRecord T>
  WireResult<T> decodePayload() const {
    const auto json = WireJson::parse(payload);
    try {
      if (!json) throw PayloadDecodeError("the payload is not valid JSON");
      return T::fromJson(*json);
    } catch (const WireBounds::OutOfRange &error) {
      return WireError::badPayload(std::string(T::typeName) + ": " + error.description());
    } catch (const PayloadDecodeError &error) {
      return WireError::badPayload(std::string(T::typeName) + ": " + error.what());
    }
  }

  // For an "error" frame the service's error as a protocolError (code "internal", message
  // "undecodable error frame" when its payload does not read); absent for every other type.
  std::optional<WireError> asProtocolError() const;
};

}  // namespace farhand
