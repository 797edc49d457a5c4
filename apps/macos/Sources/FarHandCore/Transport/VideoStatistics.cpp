/*
 * Condenses a flattened WebRTC report into one VideoStatistics and derives rates from two of them.
 * parse() first indexes the codec entries, then folds each video RTP entry into running totals and
 * last-seen values, and finally resolves the codec name. bitrate() and measuredFPS() share
 * perSecond(), which turns a counter's growth into a rate. toJson() and fromJson() mirror each
 * other key by key, so a field added to one must be added to the other.
 */
#include "FarHandCore/Transport/VideoStatistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "FarHandCore/Transport/StatisticsJsonReader.h"

namespace farhand {
namespace {

// Changes only A to Z, so the result does not depend on the process locale and other bytes pass
// through untouched.
std::string asciiLower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return text;
}

bool endsWith(const std::string &text, const std::string &suffix) {
  // The size check must come first: without it the subtraction would wrap around for a text
  // shorter than the suffix.
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Totals of counters that may come from a hostile or broken report: never overflow.
std::int64_t saturatingAdd(std::int64_t total, std::int64_t value) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(total, value, &sum)) {
    // A sum can only overflow when both operands have the same sign, so the sign of value alone
    // tells which limit was crossed.
    return value > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

double perSecond(std::int64_t from, std::int64_t to, double seconds) {
  // Written as a negated comparison so that a NaN interval also gives 0, which seconds <= 0 would
  // let through.
  if (!(seconds > 0)) return 0;
  // Converting before subtracting avoids signed overflow when the counters lie at opposite ends of
  // the range.
  const double difference = static_cast<double>(to) - static_cast<double>(from);
  return std::max(difference, 0.0) / seconds;
}

}  // namespace

VideoStatistics VideoStatistics::parse(const std::vector<StatisticsEntry> &entries) {
  // Codecs are gathered in a pass of their own because an RTP entry may come before the codec
  // entry it names. If two codec entries share an id, the later one wins.
  std::map<std::string, std::string> codecs;
  for (const StatisticsEntry &entry : entries) {
    if (entry.type != "codec") continue;
    const std::optional<std::string> id = entry.text("id");
    const std::optional<std::string> mimeType = entry.text("mimeType");
    if (id && mimeType) codecs[*id] = *mimeType;
  }

  VideoStatistics statistics;
  std::optional<std::string> codecID;
  for (const StatisticsEntry &entry : entries) {
    std::optional<std::string> kind = entry.text("kind");
    // The fallback applies only when "kind" is absent or not a string; an entry whose "kind" is
    // "audio" is skipped whatever its "mediaType" says. With neither key, the empty optional
    // differs from "video" and the entry is skipped too.
    if (!kind) kind = entry.text("mediaType");
    if (kind != "video") continue;
    const bool outbound = entry.type == "outbound-rtp";
    if (!outbound && entry.type != "inbound-rtp") continue;
    const auto add = [&](std::int64_t &total, const char *key) {
      // A missing or non-numeric counter adds 0, so an incomplete entry leaves the total as it
      // was.
      total = saturatingAdd(total, entry.integer(key).value_or(0));
    };
    if (outbound) {
      add(statistics.framesEncoded, "framesEncoded");
      add(statistics.framesSent, "framesSent");
      add(statistics.bytesSent, "bytesSent");
    } else {
      add(statistics.framesDecoded, "framesDecoded");
      add(statistics.framesReceived, "framesReceived");
      add(statistics.bytesReceived, "bytesReceived");
    }
    // These fields are shared by both directions and overwritten only when present, so width and
    // height can come from different entries if the last one lacks either.
    if (const auto fps = entry.number("framesPerSecond")) statistics.framesPerSecond = *fps;
    if (const auto width = entry.integer("frameWidth")) statistics.frameWidth = *width;
    if (const auto height = entry.integer("frameHeight")) statistics.frameHeight = *height;
    const char *implementationKey = outbound ? "encoderImplementation" : "decoderImplementation";
    if (const auto implementation = entry.text(implementationKey)) {
      (outbound ? statistics.encoderImplementation : statistics.decoderImplementation) = *implementation;
    }
    if (const auto id = entry.text("codecId")) codecID = id;
  }
  // If no codec entry with a MIME type matches the last codecId seen, codecMimeType stays empty,
  // even when an earlier video entry named a known codec.
  if (codecID) {
    if (const auto found = codecs.find(*codecID); found != codecs.end()) statistics.codecMimeType = found->second;
  }
  return statistics;
}

bool VideoStatistics::isHardwareH264() const {
  // The decoder's name counts only when there is no encoder name; with both present, a
  // VideoToolbox decoder beside another encoder gives false.
  const std::string &implementation = encoderImplementation.empty() ? decoderImplementation : encoderImplementation;
  // Lowercasing lets "video/H264" match, and testing the suffix ignores the "video/" prefix.
  return endsWith(asciiLower(codecMimeType), "h264") &&
         asciiLower(implementation).find("videotoolbox") != std::string::npos;
}

double VideoStatistics::bitrate(const VideoStatistics &from, const VideoStatistics &to, double seconds,
                                Direction direction) {
  // The counters hold bytes, hence the factor 8: growing from 1,000,000 to 1,500,000 in 2 seconds
  // is 250,000 bytes, or 2,000,000 bits, per second.
  return direction == Direction::outbound ? perSecond(from.bytesSent, to.bytesSent, seconds) * 8
                                          : perSecond(from.bytesReceived, to.bytesReceived, seconds) * 8;
}

double VideoStatistics::measuredFPS(const VideoStatistics &from, const VideoStatistics &to, double seconds,
                                    Direction direction) {
  // Computed from the totals, so it is an average over the interval, independent of the
  // framesPerSecond value the report carries.
  return direction == Direction::outbound ? perSecond(from.framesEncoded, to.framesEncoded, seconds)
                                          : perSecond(from.framesDecoded, to.framesDecoded, seconds);
}

nlohmann::json VideoStatistics::toJson() const {
  return {{"framesEncoded", framesEncoded},
          {"framesSent", framesSent},
          {"bytesSent", bytesSent},
          {"framesDecoded", framesDecoded},
          {"framesReceived", framesReceived},
          {"bytesReceived", bytesReceived},
          {"framesPerSecond", framesPerSecond},
          {"frameWidth", frameWidth},
          {"frameHeight", frameHeight},
          {"encoderImplementation", encoderImplementation},
          {"decoderImplementation", decoderImplementation},
          {"codecMimeType", codecMimeType}};
}

std::optional<VideoStatistics> VideoStatistics::fromJson(const nlohmann::json &json) {
  StatisticsJsonReader reader(json);
  VideoStatistics statistics;
  reader.read("framesEncoded", statistics.framesEncoded);
  reader.read("framesSent", statistics.framesSent);
  reader.read("bytesSent", statistics.bytesSent);
  reader.read("framesDecoded", statistics.framesDecoded);
  reader.read("framesReceived", statistics.framesReceived);
  reader.read("bytesReceived", statistics.bytesReceived);
  reader.read("framesPerSecond", statistics.framesPerSecond);
  reader.read("frameWidth", statistics.frameWidth);
  reader.read("frameHeight", statistics.frameHeight);
  reader.read("encoderImplementation", statistics.encoderImplementation);
  reader.read("decoderImplementation", statistics.decoderImplementation);
  reader.read("codecMimeType", statistics.codecMimeType);
  // One check is enough because the reader remembers its first failure; the partly filled
  // statistics are then dropped.
  if (!reader.ok()) return std::nullopt;
  return statistics;
}

}  // namespace farhand
