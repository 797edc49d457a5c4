#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "FarHandCore/Protocol/OptionalError.h"
#include "FarHandCore/Transport/StatisticsEntry.h"

namespace farhand::platform {

// One STUN or TURN server as the service describes it ("stun:host:port", "turn:host:port?transport=udp").
// Credentials are used only when both are present.
struct IceServer {
  std::vector<std::string> urls;
  std::optional<std::string> username;
  std::optional<std::string> credential;
  bool operator==(const IceServer &) const = default;
};

enum class IceTransportPolicy { all, relay };

// What a peer connection is built with. `pinLoopbackForTests` adds 127.0.0.1 to the ICE agent's
// addresses (the ICE library ignores loopback otherwise); `receiveLossForTests` is shown every
// datagram the connection receives once it is connected, as it came off the network (SRTP: the
// RTP and RTCP headers are readable), on a streaming thread, and drops those it answers true for,
// as a lossy path would; `mediaStepFailureForTests` is asked, on the main thread, before each step
// of a track's set-up (the implementation names its steps) and fails those it answers true for, as
// a library that refused them would. Production sets none of them.
struct PeerConnectionConfiguration {
  std::vector<IceServer> iceServers;
  IceTransportPolicy transportPolicy = IceTransportPolicy::all;
  bool pinLoopbackForTests = false;
  std::function<bool(std::span<const std::uint8_t>)> receiveLossForTests;
  std::function<bool(std::string_view step)> mediaStepFailureForTests;
};

enum class SdpType { offer, answer };

struct SessionDescription {
  SdpType type = SdpType::offer;
  std::string sdp;
};

// WebRTC's error for a refused request, in its own words.
struct PeerConnectionError {
  std::string message;
};

using DescriptionResult = std::variant<SessionDescription, PeerConnectionError>;
// Empty on success.
using OperationResult = OptionalError<PeerConnectionError>;

enum class IceConnectionState { newState, checking, connected, completed, failed, disconnected, closed };

enum class DataChannelState { connecting, open, closing, closed };

// A local ICE candidate: its "candidate:" line, the media id of its media section (derived from the
// local description) and the section's index.
struct IceCandidate {
  std::string candidate;
  std::optional<std::string> sdpMid;
  int sdpMLineIndex = 0;
};

// One codec the installed elements can handle, in the shape of an RTP codec capability.
struct CodecCapability {
  std::string name;      // "H264", "VP8", ...
  std::string mimeType;  // "video/H264"
  int clockRate = 90000;
  std::map<std::string, std::string> parameters;  // fmtp parameters, e.g. packetization-mode
  bool operator==(const CodecCapability &) const = default;
};

// The sender's one encoding, as the host's quality profile sets it.
struct VideoEncoding {
  bool active = true;
  std::optional<int> maxBitrateBps;
  std::optional<int> minBitrateBps;
  std::optional<double> maxFramerate;
  std::optional<double> scaleResolutionDownBy;
};

// One flattened statistics object (type and camelCase values holding "id").
using StatisticsEntry = farhand::StatisticsEntry;

}  // namespace farhand::platform
