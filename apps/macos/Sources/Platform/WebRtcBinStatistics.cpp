/*
 * Statistics pass through here in two stages: flatten() turns a GStreamer structure into a list of
 * entries with JSON values, and translate() completes such a list from a Layer snapshot. Both work
 * on their arguments alone and keep no state between calls. The helpers of the second stage look
 * values up by camelCase key and entries by "id", so they depend on the key spelling and the ids
 * that flatten() writes. Their order matters too: idle RTP streams are dropped and byte totals
 * gathered first, because the codec and candidate-pair steps build on the result.
 */
#include "Platform/WebRtcBinStatistics.h"

#include <gst/gst.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <cctype>

namespace farhand::platform {
namespace {

// Switching on the fundamental type lets every registered enumeration reach the one G_TYPE_ENUM
// case, whatever its own type is. The cases keep integers, floating-point values and booleans as
// such in JSON, which number() relies on: a value that fell through to the default would become a
// string and read as 0 there.
nlohmann::json toJson(const GValue *value) {
  const GType type = G_VALUE_TYPE(value);
  switch (G_TYPE_FUNDAMENTAL(type)) {
    case G_TYPE_STRING: {
      const gchar *text = g_value_get_string(value);
      // A string GValue may hold null, which must become JSON null because a string cannot be
      // built from a null pointer.
      return text ? nlohmann::json(text) : nlohmann::json(nullptr);
    }
    case G_TYPE_BOOLEAN:
      return static_cast<bool>(g_value_get_boolean(value));
    case G_TYPE_INT:
      return g_value_get_int(value);
    case G_TYPE_UINT:
      return g_value_get_uint(value);
    case G_TYPE_INT64:
      return g_value_get_int64(value);
    case G_TYPE_UINT64:
      return g_value_get_uint64(value);
    case G_TYPE_LONG:
      return g_value_get_long(value);
    case G_TYPE_ULONG:
      return g_value_get_ulong(value);
    case G_TYPE_DOUBLE:
      return g_value_get_double(value);
    case G_TYPE_FLOAT:
      return g_value_get_float(value);
    case G_TYPE_ENUM: {
      // The class reference keeps the entry and its nick alive, so the nick is copied into the
      // JSON value before the reference is dropped. A value the enumeration does not define is
      // kept as its plain number.
      auto *enumClass = static_cast<GEnumClass *>(g_type_class_ref(type));
      GEnumValue *entry = g_enum_get_value(enumClass, g_value_get_enum(value));
      nlohmann::json out = entry ? nlohmann::json(entry->value_nick) : nlohmann::json(g_value_get_enum(value));
      g_type_class_unref(enumClass);
      return out;
    }
    default: {
      // The serialised text is a new allocation owned here, or null when the type cannot be
      // serialised; g_free accepts both.
      gchar *text = gst_value_serialize(value);
      nlohmann::json out = text ? nlohmann::json(text) : nlohmann::json(nullptr);
      g_free(text);
      return out;
    }
  }
}

bool isRtpType(const std::string &type) {
  return type == "inbound-rtp" || type == "outbound-rtp" || type == "remote-inbound-rtp" ||
         type == "remote-outbound-rtp";
}

// A missing key, a value of another type and a real zero all come back as 0.0, so callers cannot
// tell "not reported" from "none".
double number(const nlohmann::json &values, const char *key) {
  auto found = values.find(key);
  return found != values.end() && found->is_number() ? found->get<double>() : 0.0;
}

// As with number(), absent and non-string values come back as the empty string, so callers that
// compare ids have to rule out empty ones where two absent values must not match.
std::string text(const nlohmann::json &values, const char *key) {
  auto found = values.find(key);
  return found != values.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// An RTP entry that only mirrors RTCP bookkeeping: nothing moved through it and it knows no round trip.
bool carriesNothing(const StatisticsEntry &entry) {
  // One non-zero value is enough to keep the entry: a remote-inbound-rtp with no packets or bytes
  // but a roundTripTime of 0.04 stays in the report.
  for (const char *key : {"packetsSent", "packetsReceived", "bytesSent", "bytesReceived", "roundTripTime"}) {
    if (number(entry.values, key) != 0.0) return false;
  }
  return true;
}

}  // namespace

// Only a letter right after a separator changes. Separators before the first output character are
// dropped without capitalising, and a run of them counts as one: "-bytes--sent" gives "bytesSent".
std::string WebRtcBinStatistics::camelCase(const std::string &key) {
  std::string out;
  bool upper = false;
  for (char c : key) {
    if (c == '-' || c == '_') {
      upper = !out.empty();
      continue;
    }
    // toupper is undefined for negative values other than EOF, which a plain char above 127 can
    // be, hence the cast to unsigned char first.
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return out;
}

std::vector<StatisticsEntry> WebRtcBinStatistics::flatten(const GstStructure *reply) {
  std::vector<StatisticsEntry> entries;
  if (!reply) return entries;
  const gint count = gst_structure_n_fields(reply);
  for (gint i = 0; i < count; ++i) {
    const gchar *name = gst_structure_nth_field_name(reply, static_cast<guint>(i));
    const GValue *value = gst_structure_get_value(reply, name);
    // Fields of the reply that are not structures describe no statistics object and yield no
    // entry.
    if (!value || !GST_VALUE_HOLDS_STRUCTURE(value)) continue;
    const GstStructure *object = gst_value_get_structure(value);
    StatisticsEntry entry;
    const gint fields = gst_structure_n_fields(object);
    for (gint f = 0; f < fields; ++f) {
      const gchar *field = gst_structure_nth_field_name(object, static_cast<guint>(f));
      const GValue *fieldValue = gst_structure_get_value(object, field);
      if (!fieldValue) continue;
      // The type goes into entry.type and not among the values. When it arrives as an enumeration,
      // toJson() has already made it a nick; anything that is still not a string leaves the type
      // empty, and no later step matches such an entry.
      if (std::string(field) == "type") {
        nlohmann::json type = toJson(fieldValue);
        entry.type = type.is_string() ? type.get<std::string>() : std::string();
        continue;
      }
      if (G_VALUE_TYPE(fieldValue) == GST_TYPE_STRUCTURE) continue;  // the RTP source's raw record
      entry.values[camelCase(field)] = toJson(fieldValue);
    }
    // Written after the fields, so the name under which the reply files the object wins over a
    // field called "id". References such as codecId are compared with this value.
    entry.values["id"] = name;
    entries.push_back(std::move(entry));
  }
  return entries;
}

namespace {

using Layer = WebRtcBinStatistics::Layer;

// The bytes the RTP streams carried, for a candidate pair the layer did not count.
struct RtpBytes {
  int64_t sent = 0;
  int64_t received = 0;
};

// The round trip the remote side reported last; 0 when none did.
double remoteRoundTripTime(const std::vector<StatisticsEntry> &entries) {
  double roundTripTime = 0;
  for (const StatisticsEntry &entry : entries) {
    if (entry.type == "remote-inbound-rtp" && number(entry.values, "roundTripTime") > 0) {
      // Later entries overwrite earlier ones, so the last positive value in list order is the one
      // returned.
      roundTripTime = number(entry.values, "roundTripTime");
    }
  }
  return roundTripTime;
}

// The entries without the RTP streams that carried nothing, the video streams with the layer's own
// frame counts, sizes and coder names; adds what the RTP streams carried to `bytes`.
std::vector<StatisticsEntry> withFrameCounts(std::vector<StatisticsEntry> entries, const Layer &layer,
                                             RtpBytes &bytes) {
  std::vector<StatisticsEntry> out;
  for (StatisticsEntry &entry : entries) {
    // Dropping the entry here also keeps it from counting as a user of a codec in nameCodecs().
    if (isRtpType(entry.type) && carriesNothing(entry)) continue;
    nlohmann::json &values = entry.values;
    if (entry.type == "inbound-rtp" || entry.type == "outbound-rtp") {
      // A stream without a kind is taken for video, and this has to precede the two tests below or
      // it would get no frame counts. A stream of another kind still adds its bytes to the totals.
      if (!values.contains("kind")) values["kind"] = "video";
      bytes.sent += static_cast<int64_t>(number(values, "bytesSent"));
      bytes.received += static_cast<int64_t>(number(values, "bytesReceived"));
    }
    if (entry.type == "outbound-rtp" && text(values, "kind") == "video") {
      values["framesEncoded"] = layer.framesEncoded;
      // The layer has one counter for each direction, so encoded and sent frames share a value, as
      // do decoded and received ones below.
      values["framesSent"] = layer.framesEncoded;
      values["frameWidth"] = layer.encodedWidth;
      values["frameHeight"] = layer.encodedHeight;
      values["framesPerSecond"] = layer.encodedFramesPerSecond;
      values["encoderImplementation"] = layer.encoderImplementation;
    }
    if (entry.type == "inbound-rtp" && text(values, "kind") == "video") {
      values["framesDecoded"] = layer.framesDecoded;
      values["framesReceived"] = layer.framesDecoded;
      values["frameWidth"] = layer.decodedWidth;
      values["frameHeight"] = layer.decodedHeight;
      values["framesPerSecond"] = layer.decodedFramesPerSecond;
      values["decoderImplementation"] = layer.decoderImplementation;
    }
    out.push_back(std::move(entry));
  }
  return out;
}

// Codec entries: the MIME type of the negotiated caps, which webrtcbin does not report.
void nameCodecs(std::vector<StatisticsEntry> &entries, const Layer &layer) {
  for (StatisticsEntry &entry : entries) {
    if (entry.type != "codec" || !text(entry.values, "mimeType").empty()) continue;
    bool inbound = false;
    bool outbound = false;
    // A codec entry does not say which direction uses it, so the streams that point at its id
    // decide. If both directions share one entry, the sent type is assigned last and wins.
    for (const StatisticsEntry &user : entries) {
      if (text(user.values, "codecId") != text(entry.values, "id")) continue;
      inbound = inbound || user.type == "inbound-rtp";
      outbound = outbound || user.type == "outbound-rtp";
    }
    if (inbound && !layer.receivedCodecMimeType.empty()) entry.values["mimeType"] = layer.receivedCodecMimeType;
    if (outbound) entry.values["mimeType"] = layer.sentCodecMimeType;
  }
}

// webrtcbin files each candidate under the other side's type: the pair's ids say which is which.
void sortCandidates(std::vector<StatisticsEntry> &entries) {
  // The outer loop walks a copy while the inner one changes types in the real list. Candidates
  // that no pair names keep the type they came with.
  for (const StatisticsEntry &pair : std::vector<StatisticsEntry>(entries)) {
    if (pair.type != "candidate-pair") continue;
    const std::string local = text(pair.values, "localCandidateId");
    const std::string remote = text(pair.values, "remoteCandidateId");
    for (StatisticsEntry &entry : entries) {
      if (entry.type != "local-candidate" && entry.type != "remote-candidate") continue;
      const std::string id = text(entry.values, "id");
      // An absent pair id reads as empty and would otherwise match each candidate that has no id
      // of its own.
      if (!local.empty() && id == local) entry.type = "local-candidate";
      if (!remote.empty() && id == remote) entry.type = "remote-candidate";
    }
  }
}

// The candidate pair in use: webrtcbin lists only the selected one and leaves it bare. Returns its
// id (empty when there is none).
std::string completeSelectedPair(std::vector<StatisticsEntry> &entries, const Layer &layer, const RtpBytes &bytes,
                                 double roundTripTime) {
  std::string selectedPair;
  for (StatisticsEntry &entry : entries) {
    if (entry.type != "candidate-pair") continue;
    nlohmann::json &values = entry.values;
    if (selectedPair.empty()) selectedPair = text(values, "id");
    values["selected"] = true;
    values["nominated"] = true;
    values["state"] = "succeeded";
    // One non-zero counter makes both count as measured, so the two directions come from the same
    // source. With 5000 bytes sent and 0 received on the transport, bytesReceived is 0 even if the
    // RTP total says 300; with both at 0, the RTP totals are used.
    const bool counted = layer.transportBytesSent > 0 || layer.transportBytesReceived > 0;
    if (!values.contains("bytesSent")) values["bytesSent"] = counted ? layer.transportBytesSent : bytes.sent;
    if (!values.contains("bytesReceived")) {
      values["bytesReceived"] = counted ? layer.transportBytesReceived : bytes.received;
    }
    if (!values.contains("currentRoundTripTime")) values["currentRoundTripTime"] = roundTripTime;
  }
  return selectedPair;
}

// Every transport names the selected pair; a transport entry is added where webrtcbin gave none.
void linkTransport(std::vector<StatisticsEntry> &entries, const std::string &selectedPair) {
  bool hasTransport = false;
  for (StatisticsEntry &entry : entries) {
    if (entry.type != "transport") continue;
    hasTransport = true;
    // A pair id that the transport already names is left alone.
    if (text(entry.values, "selectedCandidatePairId").empty()) entry.values["selectedCandidatePairId"] = selectedPair;
  }
  if (!hasTransport) {
    entries.emplace_back("transport", "transport-layer", nlohmann::json{{"selectedCandidatePairId", selectedPair}});
  }
}

}  // namespace

std::vector<StatisticsEntry> WebRtcBinStatistics::translate(std::vector<StatisticsEntry> entries, const Layer &layer) {
  // Read before the entries are moved into the next step, after which this list can no longer be
  // used.
  const double roundTripTime = remoteRoundTripTime(entries);
  RtpBytes bytes;
  std::vector<StatisticsEntry> out = withFrameCounts(std::move(entries), layer, bytes);
  nameCodecs(out, layer);
  sortCandidates(out);
  const std::string selectedPair = completeSelectedPair(out, layer, bytes, roundTripTime);
  // Without a candidate pair there is nothing to point at, so transports stay as they are and none
  // is added.
  if (!selectedPair.empty()) linkTransport(out, selectedPair);
  return out;
}

}  // namespace farhand::platform
