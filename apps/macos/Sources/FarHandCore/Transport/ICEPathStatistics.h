// The network path a peer connection uses, digested from one flattened statistics report: the
// candidate pair that carries the traffic, the candidate types at both ends, how this side reaches
// its relay, the bytes moved over the pair and its round trip.
//
// The host's coordinator samples it while capture runs and reports relay use when the session
// ends. Plain value and pure functions; any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "FarHandCore/Transport/StatisticsEntry.h"

namespace farhand {

struct ICEPathStatistics {
  std::string localCandidateType;   // "candidateType" of this side's candidate ("relay", "host", ...)
  std::string remoteCandidateType;  // "candidateType" of the peer's candidate
  std::string localRelayProtocol;   // "relayProtocol" of this side's candidate; empty when none
  std::int64_t bytesSent = 0;
  std::int64_t bytesReceived = 0;
  double roundTripMs = 0;  // the pair's "currentRoundTripTime" (seconds) × 1000
  bool selected = false;   // whether the chosen pair is known to be the one in use

  // The chosen pair of the report: the transport's selected pair, else the first pair flagged
  // "selected", else the first nominated succeeded pair, else the succeeded pair that received the
  // most bytes. None when no pair qualifies. When several pairs qualify at the same step, which one
  // is taken is not defined.
  static std::optional<ICEPathStatistics> parse(const std::vector<StatisticsEntry> &entries);

  bool usesRelay() const { return localCandidateType == "relay" || remoteCandidateType == "relay"; }
  bool sendsThroughRelay() const { return localCandidateType == "relay"; }
  bool movedBytes() const { return bytesSent > 0 && bytesReceived > 0; }

  // {"localCandidateType", ..., "selected"}: the seven field names as keys.
  nlohmann::json toJson() const;
  // All seven keys are required, each of its field's JSON type; none otherwise.
  static std::optional<ICEPathStatistics> fromJson(const nlohmann::json &json);

  bool operator==(const ICEPathStatistics &) const = default;
};

}  // namespace farhand
