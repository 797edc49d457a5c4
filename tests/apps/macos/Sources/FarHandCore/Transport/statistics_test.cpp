/*
 * Checks how loosely typed statistics reports are turned into two summaries: the ICE path in use,
 * and the video counters with the rates derived from them. Small helpers build entries of a type,
 * an id and JSON values. The entries refer to each other by id: a pair names its two candidates, a
 * transport its selected pair, a video stream its codec, and parsing has to follow these links and
 * cope with broken ones. Both summaries must also survive a round trip through JSON and refuse an
 * object that lacks a key. The last test fixes how a single entry converts numbers, texts and
 * booleans.
 */
#include <gtest/gtest.h>

#include "FarHandCore/Transport/ICEPathStatistics.h"
#include "FarHandCore/Transport/StatisticsEntry.h"
#include "FarHandCore/Transport/VideoStatistics.h"

namespace farhand {
namespace {

using nlohmann::json;
using Direction = VideoStatistics::Direction;

// The default ids "L" and "R" match the entries made by candidates(). update() overwrites existing
// keys, so a caller can break a link by passing its own localCandidateId.
StatisticsEntry pair(const std::string &id, json values) {
  json merged = {{"localCandidateId", "L"}, {"remoteCandidateId", "R"}};
  merged.update(values);
  return {"candidate-pair", id, merged};
}

// Only the local candidate carries a relayProtocol, as the path summary has a field for the local
// side alone.
std::vector<StatisticsEntry> candidates(const std::string &localType, const std::string &remoteType) {
  return {{"local-candidate", "L", {{"candidateType", localType}, {"relayProtocol", "udp"}}},
          {"remote-candidate", "R", {{"candidateType", remoteType}}}};
}

// Both lists are taken by value, so a call can combine a temporary with a braced list and leaves
// its arguments unchanged.
std::vector<StatisticsEntry> with(std::vector<StatisticsEntry> entries, std::vector<StatisticsEntry> more) {
  entries.insert(entries.end(), more.begin(), more.end());
  return entries;
}

// None is expected for an empty report, for candidates without a pair, and for a pair that is
// still being checked.
TEST(ICEPathStatistics, NoQualifyingPairGivesNone) {
  EXPECT_EQ(ICEPathStatistics::parse({}), std::nullopt);
  EXPECT_EQ(ICEPathStatistics::parse(candidates("host", "host")), std::nullopt);
  // Bytes moved but neither selected nor succeeded.
  EXPECT_EQ(ICEPathStatistics::parse({pair("P", {{"state", "in-progress"}, {"bytesReceived", 500}})}), std::nullopt);
}

// The parsed path holds no pair id, so the pairs of a row carry different bytesSent values to show
// which one was taken.
struct ChoiceCase {
  const char *name;
  std::vector<StatisticsEntry> entries;
  std::int64_t expectedBytesSent;  // identifies the chosen pair
  bool expectedSelected;

  friend void PrintTo(const ChoiceCase &c, std::ostream *os) { *os << c.name; }
};

class ChoosePairTable : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ChoosePairTable, ChoosesThePairInUse) {
  const auto path = ICEPathStatistics::parse(GetParam().entries);
  // Must be an ASSERT: the lines below dereference the optional.
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->bytesSent, GetParam().expectedBytesSent);
  EXPECT_EQ(path->selected, GetParam().expectedSelected);
}

// The rows fix the order of choice: the pair named by a transport, then a pair with the selected
// flag, then one both nominated and succeeded, then the succeeded pair with the most bytes
// received. The first two report selected as true, the others as false. An id that names no pair
// falls through to the flag, and an empty id does not erase an earlier one. In the nominated row A
// has received 900 bytes, yet B wins; C is nominated but failed. A missing bytesReceived loses
// against 900. The flag may be a boolean or a number, with 0 meaning not selected.
INSTANTIATE_TEST_SUITE_P(
    ICEPathStatistics, ChoosePairTable,
    testing::Values(ChoiceCase{"TransportsSelectedPairEvenWithoutFlag",
                               {pair("A", {{"bytesSent", 1}, {"selected", true}}),
                                pair("B", {{"bytesSent", 2}}),
                                {"transport", "T", {{"selectedCandidatePairId", "B"}}}},
                               2,
                               true},
                    ChoiceCase{"UnknownSelectedIdFallsToFlag",
                               {pair("A", {{"bytesSent", 1}}),
                                pair("B", {{"bytesSent", 2}, {"selected", 1}}),
                                {"transport", "T", {{"selectedCandidatePairId", "Z"}}}},
                               2,
                               true},
                    ChoiceCase{"EmptySelectedIdKeepsEarlierOne",
                               {pair("A", {{"bytesSent", 1}}),
                                pair("B", {{"bytesSent", 2}}),
                                {"transport", "T1", {{"selectedCandidatePairId", "A"}}},
                                {"transport", "T2", {{"selectedCandidatePairId", ""}}}},
                               1,
                               true},
                    ChoiceCase{"NominatedSucceededPair",
                               {pair("A", {{"bytesSent", 1}, {"state", "succeeded"}, {"bytesReceived", 900}}),
                                pair("B", {{"bytesSent", 2}, {"state", "succeeded"}, {"nominated", true}}),
                                pair("C", {{"bytesSent", 3}, {"state", "failed"}, {"nominated", true}})},
                               2,
                               false},
                    ChoiceCase{"SucceededPairWithMostBytesReceived",
                               {pair("A", {{"bytesSent", 1}, {"state", "succeeded"}, {"bytesReceived", 10}}),
                                pair("B", {{"bytesSent", 2}, {"state", "succeeded"}, {"bytesReceived", 900}}),
                                pair("C", {{"bytesSent", 3}, {"state", "succeeded"}})},
                               2,
                               false},
                    ChoiceCase{
                        "BooleanFlagFromJSONCounts", {pair("A", {{"bytesSent", 7}, {"selected", true}})}, 7, true},
                    ChoiceCase{"FlagZeroIsNotSelected",
                               {pair("A", {{"bytesSent", 1}, {"selected", 0}, {"state", "succeeded"}})},
                               1,
                               false}),
    [](const testing::TestParamInfo<ChoiceCase> &testInfo) { return std::string(testInfo.param.name); });

TEST(ICEPathStatistics, FillsFieldsFromPairAndCandidates) {
  const auto path = ICEPathStatistics::parse(with(
      candidates("relay", "host"),
      {pair("P",
            {{"selected", true}, {"bytesSent", 1200}, {"bytesReceived", 3400}, {"currentRoundTripTime", 0.034}})}));
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->localCandidateType, "relay");
  EXPECT_EQ(path->remoteCandidateType, "host");
  EXPECT_EQ(path->localRelayProtocol, "udp");
  EXPECT_EQ(path->bytesReceived, 3400);
  // The report gives the round trip in seconds: 0.034 becomes 34 ms. The comparison tolerates the
  // rounding of the multiplication.
  EXPECT_DOUBLE_EQ(path->roundTripMs, 34);
  EXPECT_TRUE(path->usesRelay());
  EXPECT_TRUE(path->sendsThroughRelay());
  EXPECT_TRUE(path->movedBytes());

  // A relay on either side counts for usesRelay(), but only a local one for sendsThroughRelay().
  // Five bytes sent with none received are not enough for movedBytes().
  const auto remoteRelay =
      ICEPathStatistics::parse(with(candidates("srflx", "relay"), {pair("P", {{"selected", 1}, {"bytesSent", 5}})}));
  ASSERT_TRUE(remoteRelay.has_value());
  EXPECT_TRUE(remoteRelay->usesRelay());
  EXPECT_FALSE(remoteRelay->sendsThroughRelay());
  EXPECT_FALSE(remoteRelay->movedBytes());
}

// A local id that leads nowhere empties the local fields only; the pair is still chosen, and its
// counters and the remote type are still filled.
TEST(ICEPathStatistics, MissingCandidateLeavesTypesEmpty) {
  const auto path =
      ICEPathStatistics::parse({pair("P", {{"selected", true}, {"bytesSent", 9}, {"localCandidateId", "nowhere"}}),
                                {"remote-candidate", "R", {{"candidateType", "prflx"}}}});
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->localCandidateType, "");
  EXPECT_EQ(path->localRelayProtocol, "");
  EXPECT_EQ(path->remoteCandidateType, "prflx");
  EXPECT_EQ(path->bytesSent, 9);
}

TEST(ICEPathStatistics, JSONRoundTripNeedsEveryKey) {
  // Initialized by position: local type, remote type, relay protocol, bytes sent, bytes received,
  // round trip in ms, selected. Reordering the fields would break this line or change its meaning.
  ICEPathStatistics path{"relay", "host", "tcp", 10, 20, 12.5, true};
  const json encoded = path.toJson();
  // nlohmann::json keeps object keys sorted by default, so the dumped text is stable and can be
  // compared literally.
  EXPECT_EQ(encoded.dump(),
            R"({"bytesReceived":20,"bytesSent":10,"localCandidateType":"relay","localRelayProtocol":"tcp",)"
            R"("remoteCandidateType":"host","roundTripMs":12.5,"selected":true})");
  EXPECT_EQ(ICEPathStatistics::fromJson(encoded), path);
  for (const auto &[key, value] : encoded.items()) {
    json missing = encoded;
    missing.erase(key);
    EXPECT_EQ(ICEPathStatistics::fromJson(missing), std::nullopt) << key;
    json wrongType = encoded;
    // An array is neither text, number nor boolean, so it is the wrong type for whichever key is
    // being tried.
    wrongType[key] = json::array();
    EXPECT_EQ(ICEPathStatistics::fromJson(wrongType), std::nullopt) << key;
  }
}

// Two outbound video streams to be added up, one marked by "kind" and the other by "mediaType",
// and one inbound. The audio stream and the remote-inbound-rtp entry are there to be ignored:
// their byte counts would spoil the sums.
std::vector<StatisticsEntry> videoReport() {
  return {
      {"codec", "C1", {{"mimeType", "video/H264"}}},
      {"codec", "C2", {{"mimeType", "video/VP8"}}},
      {"outbound-rtp",
       "O1",
       {{"kind", "video"},
        {"framesEncoded", 10},
        {"framesSent", 9},
        {"bytesSent", 1000},
        {"framesPerSecond", 24.5},
        {"frameWidth", 640},
        {"frameHeight", 360},
        {"encoderImplementation", "x264enc"},
        {"codecId", "C2"}}},
      {"outbound-rtp",
       "O2",
       {{"mediaType", "video"},
        {"framesEncoded", 5},
        {"framesSent", 5},
        {"bytesSent", 500.9},
        {"framesPerSecond", 30},
        {"frameWidth", 1920},
        {"frameHeight", 1080},
        {"codecId", "C1"}}},
      {"inbound-rtp", "A1", {{"kind", "audio"}, {"bytesReceived", 99999}, {"decoderImplementation", "opus"}}},
      {"inbound-rtp", "I1", {{"kind", "video"}, {"framesDecoded", 7}, {"framesReceived", 8}, {"bytesReceived", 70}}},
      {"remote-inbound-rtp", "X", {{"kind", "video"}, {"bytesReceived", 5}}},
  };
}

// Counters add up over the streams: 10 + 5 frames encoded, 9 + 5 sent. Rate, size and codec come
// from the last stream that states them, so the result is 30 frames per second, not 54.5, and the
// codec is C1, reached through O2.
TEST(VideoStatistics, SumsCountersAndTakesLastValues) {
  const VideoStatistics statistics = VideoStatistics::parse(videoReport());
  EXPECT_EQ(statistics.framesEncoded, 15);
  EXPECT_EQ(statistics.framesSent, 14);
  EXPECT_EQ(statistics.bytesSent, 1500);  // 500.9 is truncated
  EXPECT_EQ(statistics.framesDecoded, 7);
  EXPECT_EQ(statistics.framesReceived, 8);
  EXPECT_EQ(statistics.bytesReceived, 70);
  EXPECT_EQ(statistics.framesPerSecond, 30);
  EXPECT_EQ(statistics.frameWidth, 1920);
  EXPECT_EQ(statistics.frameHeight, 1080);
  // O2 names no encoder, so the value from O1 remains instead of being cleared.
  EXPECT_EQ(statistics.encoderImplementation, "x264enc");
  // Only the audio stream names a decoder, and that must not leak into the video summary.
  EXPECT_EQ(statistics.decoderImplementation, "");
  EXPECT_EQ(statistics.codecMimeType, "video/H264");
  EXPECT_FALSE(statistics.isHardwareH264());
}

// A codecId without a matching codec entry leaves the MIME type empty and does not make parsing
// fail.
TEST(VideoStatistics, EmptyReportAndUnknownCodec) {
  EXPECT_EQ(VideoStatistics::parse({}), VideoStatistics());
  EXPECT_FALSE(VideoStatistics().isHardwareH264());
  const VideoStatistics statistics =
      VideoStatistics::parse({{"outbound-rtp", "O", {{"kind", "video"}, {"codecId", "missing"}}}});
  EXPECT_EQ(statistics.codecMimeType, "");
}

// The MIME type and the implementation name are compared without regard to case. The decoder
// counts only when no encoder is named: in the last line x264enc decides, although the decoder is
// VideoToolbox.
TEST(VideoStatistics, HardwareH264NeedsMimeTypeAndImplementation) {
  const auto make = [](std::string mime, std::string encoder, std::string decoder) {
    VideoStatistics statistics;
    statistics.codecMimeType = std::move(mime);
    statistics.encoderImplementation = std::move(encoder);
    statistics.decoderImplementation = std::move(decoder);
    return statistics;
  };
  EXPECT_TRUE(make("video/H264", "VideoToolbox", "").isHardwareH264());
  EXPECT_TRUE(make("video/h264", "", "videotoolbox").isHardwareH264());
  EXPECT_FALSE(make("video/VP8", "VideoToolbox", "VideoToolbox").isHardwareH264());
  EXPECT_FALSE(make("video/H264", "x264enc", "VideoToolbox").isHardwareH264());
}

// 250,000 more bytes in 2 seconds are 2,000,000 bits, so 1,000,000 bits per second; 60 more frames
// in 2 seconds give 30. Swapped samples, where the counter falls, give 0 and not a negative rate.
// The inbound bitrate is 0 because bytesReceived was never set.
TEST(VideoStatistics, RatesBetweenTwoSamples) {
  VideoStatistics first;
  VideoStatistics second;
  first.bytesSent = 1'000'000;
  second.bytesSent = 1'250'000;
  first.framesDecoded = 100;
  second.framesDecoded = 160;
  EXPECT_DOUBLE_EQ(VideoStatistics::bitrate(first, second, 2, Direction::outbound), 1'000'000);
  EXPECT_DOUBLE_EQ(VideoStatistics::bitrate(second, first, 2, Direction::outbound), 0);
  EXPECT_DOUBLE_EQ(VideoStatistics::bitrate(first, second, 0, Direction::outbound), 0);
  // NaN needs its own case: every ordered comparison with it is false, so a test such as "seconds
  // <= 0" would let it through.
  EXPECT_DOUBLE_EQ(VideoStatistics::bitrate(first, second, std::nan(""), Direction::outbound), 0);
  EXPECT_DOUBLE_EQ(VideoStatistics::bitrate(first, second, 2, Direction::inbound), 0);
  EXPECT_DOUBLE_EQ(VideoStatistics::measuredFPS(first, second, 2, Direction::inbound), 30);
  EXPECT_DOUBLE_EQ(VideoStatistics::measuredFPS(first, second, -1, Direction::inbound), 0);
}

TEST(VideoStatistics, JSONRoundTripNeedsEveryKey) {
  const VideoStatistics statistics = VideoStatistics::parse(videoReport());
  const json encoded = statistics.toJson();
  // Fails when a key is added or removed, a reminder that stored objects without the new key are
  // refused by fromJson().
  EXPECT_EQ(encoded.size(), 12u);
  EXPECT_EQ(VideoStatistics::fromJson(encoded), statistics);
  for (const auto &[key, value] : encoded.items()) {
    json missing = encoded;
    missing.erase(key);
    EXPECT_EQ(VideoStatistics::fromJson(missing), std::nullopt) << key;
  }
  // Stricter than parsing a report: there 500.9 bytes are truncated to 500, here a fractional
  // counter makes the whole object invalid.
  json fractional = encoded;
  fractional["bytesSent"] = 1.5;
  EXPECT_EQ(VideoStatistics::fromJson(fractional), std::nullopt);
}

// The id passed to the constructor wins over an "id" among the values. integer() truncates 2.75 to
// 2 and reads true as 1, but does not convert the text "3"; text() likewise does not convert a
// number.
TEST(StatisticsEntry, ReadsNumbersTextsAndBooleans) {
  const StatisticsEntry entry("x", "id-1",
                              {{"id", "replaced"}, {"t", "text"}, {"n", 2.75}, {"b", true}, {"f", false}, {"s", "3"}});
  EXPECT_EQ(entry.text("id"), "id-1");
  EXPECT_EQ(entry.text("n"), std::nullopt);
  EXPECT_EQ(entry.integer("n"), 2);
  EXPECT_EQ(entry.integer("b"), 1);
  EXPECT_EQ(entry.integer("s"), std::nullopt);
  EXPECT_EQ(entry.number("f"), 0.0);
  EXPECT_TRUE(entry.flag("b"));
  EXPECT_FALSE(entry.flag("f"));
  EXPECT_FALSE(entry.flag("missing"));
  // Converting 1e300 directly to a 64-bit integer would be undefined behaviour, so the value has
  // to be clamped to the maximum.
  EXPECT_EQ(StatisticsEntry("x", "i", {{"huge", 1e300}}).integer("huge"), std::numeric_limits<std::int64_t>::max());

  // In JSON the id travels inside "values" and must be written back there. An entry without an id
  // makes the whole list invalid, as does a top-level object in place of an array.
  const auto list =
      StatisticsEntry::listFromJson(json::parse(R"([{"type":"codec","values":{"id":"C","mimeType":"v"}}])"));
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->front().toJson(), json::parse(R"({"type":"codec","values":{"id":"C","mimeType":"v"}})"));
  EXPECT_EQ(StatisticsEntry::listFromJson(json::parse(R"([{"type":"codec","values":{}}])")), std::nullopt);
  EXPECT_EQ(StatisticsEntry::listFromJson(json::parse(R"({"type":"codec"})")), std::nullopt);
}

}  // namespace
}  // namespace farhand
