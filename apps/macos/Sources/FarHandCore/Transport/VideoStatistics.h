// The video part of one flattened statistics report: frame and byte totals in each direction,
// the current frame rate and size, the encoder and decoder names and the codec's MIME type.
//
// The peer connection builds it from its report; the coordinator offers it as its video
// statistics, and two samples taken some seconds apart give a bit rate and a frame rate. Plain
// value and pure functions; any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "FarHandCore/Transport/StatisticsEntry.h"

namespace farhand {

struct VideoStatistics {
  enum class Direction { inbound, outbound };

  std::int64_t framesEncoded = 0;  // sums over outbound video entries
  std::int64_t framesSent = 0;
  std::int64_t bytesSent = 0;
  std::int64_t framesDecoded = 0;  // sums over inbound video entries
  std::int64_t framesReceived = 0;
  std::int64_t bytesReceived = 0;
  double framesPerSecond = 0;  // the last video entry, either direction, that has the value
  std::int64_t frameWidth = 0;
  std::int64_t frameHeight = 0;
  std::string encoderImplementation;  // the last outbound video entry that has it
  std::string decoderImplementation;  // the last inbound video entry that has it
  std::string codecMimeType;          // of the codec entry named by the last video entry's "codecId"

  // Entries of type "outbound-rtp" and "inbound-rtp" whose "kind" (else "mediaType") is "video",
  // and the "codec" entries they name. Other entries are ignored. Totals do not depend on the
  // order of the entries; the values taken from "the last entry" do.
  static VideoStatistics parse(const std::vector<StatisticsEntry> &entries);

  // Whether the platform's hardware H.264 codec is in use: an H.264 MIME type and an
  // implementation name (the encoder's, else the decoder's) that names VideoToolbox. The Linux
  // encoders and decoders this system builds are software, so on Linux this is false.
  bool isHardwareH264() const;

  // Bits per second of the direction's byte counter between two samples; 0 for an interval that is
  // not above 0 and for a counter that went down (a new connection).
  static double bitrate(const VideoStatistics &from, const VideoStatistics &to, double seconds, Direction direction);
  // Frames per second of frames encoded (outbound) or decoded (inbound), likewise.
  static double measuredFPS(const VideoStatistics &from, const VideoStatistics &to, double seconds,
                            Direction direction);

  // The twelve field names as keys.
  nlohmann::json toJson() const;
  // All twelve keys are required, each of its field's JSON type; none otherwise.
  static std::optional<VideoStatistics> fromJson(const nlohmann::json &json);

  bool operator==(const VideoStatistics &) const = default;
};

}  // namespace farhand
