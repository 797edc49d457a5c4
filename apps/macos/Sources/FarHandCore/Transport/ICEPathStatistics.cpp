/*
 * parse() indexes the report's entries by id in one pass, lets choosePair() pick one candidate
 * pair, then follows that pair's candidate ids to the two ends of the path. The maps hold pointers
 * into the caller's vector and are used only during the call. toJson() and fromJson() share the
 * same seven keys, so a field added to one belongs in the other too.
 */
#include "FarHandCore/Transport/ICEPathStatistics.h"

#include <map>

#include "FarHandCore/Transport/StatisticsJsonReader.h"

namespace farhand {
namespace {

using Entries = std::map<std::string, const StatisticsEntry *>;

// A selected id that the report does not contain is no error: the search goes on with the flags,
// then the states. The map is ordered by id as text, so the first match at a step has the lowest
// id, with "P10" before "P2".
const StatisticsEntry *choosePair(const Entries &pairs, const std::optional<std::string> &selectedPairID) {
  if (selectedPairID) {
    if (const auto found = pairs.find(*selectedPairID); found != pairs.end()) return found->second;
  }
  for (const auto &[id, pair] : pairs) {
    if (pair->flag("selected")) return pair;
  }
  std::vector<const StatisticsEntry *> succeeded;
  for (const auto &[id, pair] : pairs) {
    if (pair->text("state") == "succeeded") succeeded.push_back(pair);
  }
  for (const StatisticsEntry *pair : succeeded) {
    if (pair->flag("nominated")) return pair;
  }
  // The null test lets a pair with 0 bytes, or no count, be chosen when nothing beats it. On a tie
  // the earlier pair stays: of 500, 900 and 900 the second is returned.
  const StatisticsEntry *mostReceived = nullptr;
  std::int64_t most = 0;
  for (const StatisticsEntry *pair : succeeded) {
    const std::int64_t received = pair->integer("bytesReceived").value_or(0);
    if (mostReceived == nullptr || received > most) {
      mostReceived = pair;
      most = received;
    }
  }
  return mostReceived;
}

}  // namespace

std::optional<ICEPathStatistics> ICEPathStatistics::parse(const std::vector<StatisticsEntry> &entries) {
  Entries pairs;
  Entries candidates;
  std::optional<std::string> selectedPairID;
  for (const StatisticsEntry &entry : entries) {
    const std::optional<std::string> id = entry.text("id");
    // Without an id an entry cannot be looked up; this also skips a transport entry that lacks
    // one.
    if (!id) continue;
    if (entry.type == "candidate-pair") {
      pairs[*id] = &entry;
    } else if (entry.type == "local-candidate" || entry.type == "remote-candidate") {
      candidates[*id] = &entry;
    } else if (entry.type == "transport") {
      const std::optional<std::string> pairID = entry.text("selectedCandidatePairId");
      // An empty id counts as no selection, and with several transports the last non-empty id
      // wins.
      if (pairID && !pairID->empty()) selectedPairID = pairID;
    }
  }

  const StatisticsEntry *pair = choosePair(pairs, selectedPairID);
  if (pair == nullptr) return std::nullopt;

  ICEPathStatistics path;
  // Stays false when the pair was picked by its succeeded state alone, because its use is then
  // only inferred.
  path.selected = (selectedPairID && pair->text("id") == selectedPairID) || pair->flag("selected");
  path.bytesSent = pair->integer("bytesSent").value_or(0);
  path.bytesReceived = pair->integer("bytesReceived").value_or(0);
  // 0.045 s becomes 45 ms; a missing value gives 0, which looks the same as a measured zero.
  path.roundTripMs = pair->number("currentRoundTripTime").value_or(0) * 1000;
  // Null when the pair names no candidate or the report lacks it; that end's type then stays empty
  // and does not count as a relay.
  const auto candidate = [&](const char *key) -> const StatisticsEntry * {
    const std::optional<std::string> id = pair->text(key);
    if (!id) return nullptr;
    const auto found = candidates.find(*id);
    return found == candidates.end() ? nullptr : found->second;
  };
  if (const StatisticsEntry *local = candidate("localCandidateId")) {
    path.localCandidateType = local->text("candidateType").value_or("");
    path.localRelayProtocol = local->text("relayProtocol").value_or("");
  }
  if (const StatisticsEntry *remote = candidate("remoteCandidateId")) {
    path.remoteCandidateType = remote->text("candidateType").value_or("");
  }
  return path;
}

nlohmann::json ICEPathStatistics::toJson() const {
  return {{"localCandidateType", localCandidateType},
          {"remoteCandidateType", remoteCandidateType},
          {"localRelayProtocol", localRelayProtocol},
          {"bytesSent", bytesSent},
          {"bytesReceived", bytesReceived},
          {"roundTripMs", roundTripMs},
          {"selected", selected}};
}

std::optional<ICEPathStatistics> ICEPathStatistics::fromJson(const nlohmann::json &json) {
  StatisticsJsonReader reader(json);
  ICEPathStatistics path;
  reader.read("localCandidateType", path.localCandidateType);
  reader.read("remoteCandidateType", path.remoteCandidateType);
  reader.read("localRelayProtocol", path.localRelayProtocol);
  reader.read("bytesSent", path.bytesSent);
  reader.read("bytesReceived", path.bytesReceived);
  reader.read("roundTripMs", path.roundTripMs);
  reader.read("selected", path.selected);
  // Tested once after all the reads, so a partly filled path is never returned.
  if (!reader.ok()) return std::nullopt;
  return path;
}

}  // namespace farhand
