// Runs fh-wire's video subcommands as a separate process, with standard input from a file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ToolRun.h"

namespace {

using test_support::ToolRun;

// Checks the subcommands for session descriptions, quality, geometry and statistics by the exact
// text they print and by their exit status. Descriptions and statistics reports go in through
// `input`, the other values as arguments. Each call is a process of its own, so the order of calls
// does not matter.
ToolRun run(const std::vector<std::string> &args, const std::string &input = "") {
  return test_support::runTool(FH_WIRE_PATH, args, input);
}

std::string fixture(const std::string &name) {
  // Binary mode keeps the line ends as stored, which the byte-for-byte comparison needs. A file
  // that cannot be opened gives an empty string.
  std::ifstream file(std::string(TRANSPORT_FIXTURES) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(FhWireVideo, RewritesDescriptionsByteForByte) {
  const std::string offer = fixture("webrtcbin-offer.sdp");
  const ToolRun preferred = run({"sdp", "prefer"}, offer);
  EXPECT_EQ(preferred.status, 0);
  std::string expected = offer;
  // 14 is the length of the text replaced. Only its first occurrence changes; if there is none,
  // replace throws std::out_of_range.
  expected.replace(expected.find("SAVPF 96 97 98"), 14, "SAVPF 97 96 98");
  EXPECT_EQ(preferred.out, expected);

  const ToolRun raised = run({"sdp", "raise"}, "a=fmtp:97 profile-level-id=42e01f\n");
  // The last two hex digits are the H.264 level: 1f is 31 (level 3.1) and 34 is 52 (level 5.2).
  // The profile digits stay.
  EXPECT_EQ(raised.out, "a=fmtp:97 profile-level-id=42e034\n");
  EXPECT_EQ(run({"sdp", "sideways"}).status, 2);
}

TEST(FhWireVideo, QualityProfiles) {
  EXPECT_EQ(run({"quality", "smooth", "0", "0"}).out, "smooth 1000000 250000 30 1.0 0 0\n");
  // 3024 / 1920 = 1.575, and 1964 / 1.575 = 1246.98 comes out as the even 1246. Below, 1919x1079
  // becomes 1920x1080 at scale 1.0.
  EXPECT_EQ(run({"quality", "AUTO", "3024", "1964"}).out, "auto 2000000 400000 30 1.575 1920 1246\n");
  EXPECT_EQ(run({"quality", "whatever", "1919", "1079"}).out, "auto 2000000 400000 30 1.0 1920 1080\n");
  EXPECT_EQ(run({"quality", "sharp", "wide", "1"}).status, 1);
}

TEST(FhWireVideo, Geometry) {
  const std::vector<std::string> base = {"geometry", "--remote", "2560x1440", "--view", "1280x800", "--point"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = base;
    args.insert(args.end(), more.begin(), more.end());
    return run(args).out;
  };
  // 2560x1440 fits a 1280x800 view at half size, 1280x720, leaving bars of 40 above and below. So
  // y = 400 gives (400 - 40) / 720 = 0.5, while y = 20 lies in the upper bar.
  EXPECT_EQ(with({"640,400"}), "normalized 0.5,0.5 remote 1280.0,720.0 inside true\n");
  EXPECT_EQ(with({"640,20"}), "none\n");
  EXPECT_EQ(with({"640,20", "--clamp"}), "normalized 0.5,0.0 remote 1280.0,0.0 inside false\n");
}

TEST(FhWireVideo, StatisticsDigests) {
  const std::string report = R"([
    {"type":"candidate-pair","values":{"id":"P","selected":true,"bytesSent":5,"bytesReceived":7,
     "currentRoundTripTime":0.034,"localCandidateId":"L"}},
    {"type":"local-candidate","values":{"id":"L","candidateType":"relay","relayProtocol":"udp"}},
    {"type":"outbound-rtp","values":{"id":"O","kind":"video","framesEncoded":3,"bytesSent":900}}])";
  // The round trip goes from 0.034 seconds to 34.0 milliseconds. The report has no remote
  // candidate, which gives an empty type.
  EXPECT_EQ(run({"stats", "icepath"}, report).out,
            "{\"bytesReceived\":7,\"bytesSent\":5,\"localCandidateType\":\"relay\",\"localRelayProtocol\":\"udp\","
            "\"remoteCandidateType\":\"\",\"roundTripMs\":34.0,\"selected\":true}\n");
  const ToolRun video = run({"stats", "video"}, report);
  EXPECT_EQ(video.status, 0);
  EXPECT_NE(video.out.find("\"bytesSent\":900"), std::string::npos);
  EXPECT_EQ(run({"stats", "icepath"}, "[]").out, "null\n");
  EXPECT_EQ(run({"stats", "video"}, "{not json").status, 1);
}

}  // namespace
