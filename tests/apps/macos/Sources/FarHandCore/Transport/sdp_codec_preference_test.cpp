/*
 * Checks the rewriting of session description text: moving a preferred video codec to the front of
 * the video line, raising the level inside profile-level-id values, and reading back payload
 * order, codec names and profile values. Two parameterized suites run their rows once with bare
 * line feeds and once with CRLF. Expectations are whole strings, so a byte changed outside the
 * intended line fails the test. The last test reads two descriptions from the TRANSPORT_FIXTURES
 * directory, a macro the build has to define as a string literal.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "FarHandCore/Transport/SDPCodecPreference.h"

namespace farhand {
namespace {

// Binary mode keeps the CRLF line ends as stored. A file that cannot be opened gives an empty
// string, not an error: for the offer the search for "\r\n" then stops the test, for the answer
// replaced() fails because its text is not found.
std::string fixture(const std::string &name) {
  std::ifstream file(std::string(TRANSPORT_FIXTURES) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Replaces the first occurrence only. A missing `from` fails the test, so an expectation cannot
// silently equal the unmodified text. EXPECT_NE does not return, hence the second check:
// std::string::replace would throw std::out_of_range at npos.
std::string replaced(std::string text, const std::string &from, const std::string &to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The text must use bare line feeds: each one is exchanged for the separator, so a text that
// already holds "\r\n" would come out with "\r\r\n".
std::string withSeparator(std::string text, const std::string &separator) {
  std::string result;
  for (char c : text) {
    if (c == '\n') {
      result += separator;
    } else {
      result += c;
    }
  }
  return result;
}

// VP8, its retransmission, H.264, its retransmission and red, with an audio section before.
const std::string kMixedSDP =
    "v=0\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111 98\n"
    "a=rtpmap:111 opus/48000/2\n"
    "a=rtpmap:98 H264/90000\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96 97 98 99 100\n"
    "a=rtpmap:96 VP8/90000\n"
    "a=rtpmap:97 rtx/90000\n"
    "a=fmtp:97 apt=96\n"
    "a=rtpmap:98 H264/90000\n"
    "a=fmtp:98 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f\n"
    "a=rtpmap:99 rtx/90000\n"
    "a=fmtp:99 apt=98\n"
    "a=rtpmap:100 red/90000\n";

// One row of the table. The sdp is written with bare line feeds, from which the test derives the
// CRLF form, and expectedVideoLine therefore carries no separator of its own.
struct PreferCase {
  const char *name;
  std::string sdp;
  std::string codec;
  std::string expectedVideoLine;  // empty: the input comes back unchanged

  // GoogleTest finds this through argument-dependent lookup and prints the row's name in failure
  // messages instead of the raw bytes of the struct.
  friend void PrintTo(const PreferCase &c, std::ostream *os) { *os << c.name; }
};

class PreferCodecTable : public testing::TestWithParam<PreferCase> {};

TEST_P(PreferCodecTable, RewritesOnlyTheVideoLine) {
  const PreferCase &c = GetParam();
  for (const std::string separator : {"\n", "\r\n"}) {
    const std::string input = withSeparator(c.sdp, separator);
    const std::string output = SDPCodecPreference::preferCodec(c.codec, input);
    // The input has to come back byte for byte. When both 98 and 99 are preferred already,
    // "m=video  9 RTP/AVP   98 99 " keeps its repeated and trailing spaces, whereas a line that is
    // rewritten gets single spaces.
    if (c.expectedVideoLine.empty()) {
      EXPECT_EQ(output, input);
      continue;
    }
    // The expectation is the input with just its first video line exchanged, so every other line
    // is compared too. In kMixedSDP the audio line also lists 98 as H264 and still has to stay
    // "111 98".
    const std::size_t start = input.find("m=video ");
    const std::size_t end = input.find(separator, start);
    std::string expected = input;
    expected.replace(start, end - start, c.expectedVideoLine);
    EXPECT_EQ(output, expected);
  }
}

// Types mapped to the codec, and rtx types whose apt names one of them, go first; both groups keep
// their former order. In kMixedSDP 98 is H264 and 99 repeats 98, so 96 97 98 99 100 becomes 98 99
// 96 97 100. With "apt=96;apt=98" the last value counts: 99 belongs to 98 and, listed before it,
// gives 99 98 96. An rtpmap in a second video section is not seen, so that row stays unchanged.
// Row names become test names and must be unique, with letters, digits or underscores only.
INSTANTIATE_TEST_SUITE_P(
    SDPCodecPreference, PreferCodecTable,
    testing::Values(
        PreferCase{"H264AndItsRetransmissionFirst", kMixedSDP, "H264", "m=video 9 UDP/TLS/RTP/SAVPF 98 99 96 97 100"},
        PreferCase{"CodecNameWithoutRegardToCase", kMixedSDP, "h264", "m=video 9 UDP/TLS/RTP/SAVPF 98 99 96 97 100"},
        PreferCase{"LowerCaseRtpmapIsPreferred",
                   "m=video 9 RTP/AVP 96 102\na=rtpmap:96 VP8/90000\na=rtpmap:102 h264/90000\n", "H264",
                   "m=video 9 RTP/AVP 102 96"},
        PreferCase{"AbsentCodecLeavesInput", "m=video 9 RTP/AVP 96 97\na=rtpmap:96 VP8/90000\n", "H264", ""},
        PreferCase{"AllPreferredLeavesInputWithItsSpaces",
                   "m=video  9 RTP/AVP   98 99 \na=rtpmap:98 H264/90000\na=rtpmap:99 rtx/90000\na=fmtp:99 apt=98\n",
                   "H264", ""},
        PreferCase{"RepeatedSpacesCollapseWhenRewritten",
                   "m=video  9 RTP/AVP   96  98 \na=rtpmap:96 VP8/90000\na=rtpmap:98 H264/90000\n", "H264",
                   "m=video 9 RTP/AVP 98 96"},
        PreferCase{"NoPayloadTypesLeavesInput", "m=video 9 RTP/AVP\na=rtpmap:98 H264/90000\n", "H264", ""},
        PreferCase{"NoVideoLineLeavesInput", "v=0\nm=audio 9 RTP/AVP 98\na=rtpmap:98 H264/90000\n", "H264", ""},
        PreferCase{"OnlyFirstVideoSectionFeedsTheMaps",
                   "m=video 9 RTP/AVP 96 98\na=rtpmap:96 VP8/90000\nm=video 9 RTP/AVP 98 96\na=rtpmap:98 H264/90000\n",
                   "H264", ""},
        PreferCase{"RetransmissionOfUnmappedTypeStaysAmongOthers",
                   "m=video 9 RTP/AVP 96 98 99 97\na=rtpmap:96 VP8/90000\na=rtpmap:98 H264/90000\n"
                   "a=rtpmap:99 rtx/90000\na=fmtp:99 apt=98\na=rtpmap:97 rtx/90000\na=fmtp:97 apt=120\n",
                   "H264", "m=video 9 RTP/AVP 98 99 96 97"},
        PreferCase{"AptAfterSemicolonSpaceIsNotRecognised",
                   "m=video 9 RTP/AVP 96 99 98\na=rtpmap:96 VP8/90000\na=rtpmap:98 H264/90000\n"
                   "a=rtpmap:99 rtx/90000\na=fmtp:99 x=1; apt=98\n",
                   "H264", "m=video 9 RTP/AVP 98 96 99"},
        PreferCase{"LastAptParameterWins",
                   "m=video 9 RTP/AVP 96 99 98\na=rtpmap:96 VP8/90000\na=rtpmap:98 H264/90000\n"
                   "a=rtpmap:99 rtx/90000\na=fmtp:99 apt=96;apt=98\n",
                   "H264", "m=video 9 RTP/AVP 99 98 96"},
        PreferCase{"LaterRtpmapReplacesEarlier",
                   "m=video 9 RTP/AVP 96 98\na=rtpmap:96 H264/90000\na=rtpmap:98 H264/90000\na=rtpmap:96 VP8/90000\n",
                   "H264", "m=video 9 RTP/AVP 98 96"},
        PreferCase{"RtpmapWithoutEncodingIsOther", "m=video 9 RTP/AVP 96 98\na=rtpmap:96\na=rtpmap:98 H264/90000\n",
                   "H264", "m=video 9 RTP/AVP 98 96"}),
    [](const testing::TestParamInfo<PreferCase> &testInfo) { return std::string(testInfo.param.name); });

// A line feed without a carriage return is content here, not a line end: "x=a\nb" must pass
// through whole while the video line, ended by CRLF, is still found and reordered. The closing
// CRLF must be neither lost nor doubled.
TEST(SDPCodecPreference, KeepsFinalLineEndAndLoneLineFeedsInsideCRLFText) {
  const std::string input = "x=a\nb\r\nm=video 9 RTP/AVP 96 98\r\na=rtpmap:96 VP8/90000\r\na=rtpmap:98 H264/90000\r\n";
  EXPECT_EQ(SDPCodecPreference::preferH264(input),
            "x=a\nb\r\nm=video 9 RTP/AVP 98 96\r\na=rtpmap:96 VP8/90000\r\na=rtpmap:98 H264/90000\r\n");
}

// One fmtp line before and after raising, both without a line end; the test adds the separators.
struct RaiseCase {
  const char *name;
  std::string line;
  std::string expected;  // the line after raising to 52

  friend void PrintTo(const RaiseCase &c, std::ostream *os) { *os << c.name; }
};

class RaiseLevelTable : public testing::TestWithParam<RaiseCase> {};

// The line is placed after "v=0" and closed with the separator, so a carriage return taken as part
// of the value, or dropped on output, would show up in the CRLF round.
TEST_P(RaiseLevelTable, RaisesOnlyLowerLevels) {
  const RaiseCase &c = GetParam();
  for (const std::string separator : {"\n", "\r\n"}) {
    const std::string input = "v=0" + separator + c.line + separator;
    const std::string expected = "v=0" + separator + c.expected + separator;
    EXPECT_EQ(SDPCodecPreference::raiseH264Level(input, SDPCodecPreference::level5_2), expected);
  }
}

// The last two of the six hexadecimal digits are the level: 42e01f ends in 1f, which is 31, and
// becomes 34, which is 52. 640033 (51) is raised, 42e03c (60) stays. The first four digits keep
// their case. Only the first value in a line decides: with 42e03c first, a later 42e01f stays, but
// when the first is raised, each repetition of its text in the line changes with it. Five digits,
// "zz" and "+f" are left alone; a number parser that accepts signs would read the last one as 15.
INSTANTIATE_TEST_SUITE_P(
    SDPCodecPreference, RaiseLevelTable,
    testing::Values(
        RaiseCase{"Level31", "a=fmtp:98 packetization-mode=1;profile-level-id=42e01f",
                  "a=fmtp:98 packetization-mode=1;profile-level-id=42e034"},
        RaiseCase{"Level51", "a=fmtp:98 profile-level-id=640033", "a=fmtp:98 profile-level-id=640034"},
        RaiseCase{"AlreadyLevel52", "a=fmtp:98 profile-level-id=42e034", "a=fmtp:98 profile-level-id=42e034"},
        RaiseCase{"Level60Stays", "a=fmtp:98 profile-level-id=42e03c", "a=fmtp:98 profile-level-id=42e03c"},
        RaiseCase{"UpperCaseKeepsItsPrefixCase", "a=fmtp:98 profile-level-id=42E01F",
                  "a=fmtp:98 profile-level-id=42E034"},
        RaiseCase{"EveryOccurrenceOfTheOldValue", "a=fmtp:98 profile-level-id=42e01f;x=profile-level-id=42e01f",
                  "a=fmtp:98 profile-level-id=42e034;x=profile-level-id=42e034"},
        RaiseCase{"OnlyTheFirstValueIsRead", "a=fmtp:98 profile-level-id=42e03c;profile-level-id=42e01f",
                  "a=fmtp:98 profile-level-id=42e03c;profile-level-id=42e01f"},
        RaiseCase{"TooShortValueStays", "a=fmtp:98 profile-level-id=42e01", "a=fmtp:98 profile-level-id=42e01"},
        RaiseCase{"NotHexadecimalStays", "a=fmtp:98 profile-level-id=42e0zz", "a=fmtp:98 profile-level-id=42e0zz"},
        RaiseCase{"SignIsNotHexadecimal", "a=fmtp:98 profile-level-id=42e0+f", "a=fmtp:98 profile-level-id=42e0+f"},
        RaiseCase{"AnyCodecsFmtpLine", "a=fmtp:96 profile-level-id=00000a", "a=fmtp:96 profile-level-id=000034"},
        RaiseCase{"OnlyFmtpLines", "a=rtcp-fb:98 profile-level-id=42e01f", "a=rtcp-fb:98 profile-level-id=42e01f"}),
    [](const testing::TestParamInfo<RaiseCase> &testInfo) { return std::string(testInfo.param.name); });

// Raising is not limited to video: the fmtp line of the audio section changes as well, unlike the
// reordering above.
TEST(SDPCodecPreference, RaisesFmtpLinesOfEverySectionAndFormatsTheLevel) {
  const std::string input =
      "m=audio 9 RTP/AVP 98\r\na=fmtp:98 profile-level-id=42e01f\r\nm=video 9 RTP/AVP 98\r\n"
      "a=fmtp:98 profile-level-id=42e00a\r\n";
  EXPECT_EQ(SDPCodecPreference::raiseH264Level(input, 52),
            "m=audio 9 RTP/AVP 98\r\na=fmtp:98 profile-level-id=42e034\r\nm=video 9 RTP/AVP 98\r\n"
            "a=fmtp:98 profile-level-id=42e034\r\n");
  // Level 10 has to be written as "0a": without the leading zero the value would shrink to five
  // digits. The text has no line end, and none may be added.
  EXPECT_EQ(SDPCodecPreference::raiseH264Level("a=fmtp:98 profile-level-id=42e000", 10),
            "a=fmtp:98 profile-level-id=42e00a");
}

TEST(SDPCodecPreference, ReadersForDiagnostics) {
  EXPECT_EQ(SDPCodecPreference::videoPayloadOrder(kMixedSDP),
            (std::vector<std::string>{"96", "97", "98", "99", "100"}));
  EXPECT_EQ(SDPCodecPreference::firstVideoCodecName(kMixedSDP), "VP8");
  EXPECT_EQ(SDPCodecPreference::firstVideoCodecName(SDPCodecPreference::preferH264(kMixedSDP)), "H264");
  EXPECT_EQ(SDPCodecPreference::h264ProfileLevelIDs(kMixedSDP), std::vector<std::string>{"42e01f"});
  // The reader returns the value as it stands, even "42", which is too short for raising, and the
  // line without the parameter adds no entry.
  EXPECT_EQ(SDPCodecPreference::h264ProfileLevelIDs("a=fmtp:1 profile-level-id=42\na=fmtp:2 x=1\n"),
            std::vector<std::string>{"42"});

  const std::string noVideo = "v=0\nm=audio 9 RTP/AVP 98\n";
  EXPECT_TRUE(SDPCodecPreference::videoPayloadOrder(noVideo).empty());
  EXPECT_EQ(SDPCodecPreference::firstVideoCodecName(noVideo), std::nullopt);
  EXPECT_TRUE(SDPCodecPreference::videoPayloadOrder("m=video 9 RTP/AVP\n").empty());
  // The first video type's name is looked up in every section, the audio section included.
  EXPECT_EQ(
      SDPCodecPreference::firstVideoCodecName("m=audio 9 RTP/AVP 0\na=rtpmap:98 H264/90000\nm=video 9 RTP/AVP 98\n"),
      "H264");
  // An rtpmap whose encoding name is empty counts as no name.
  EXPECT_EQ(SDPCodecPreference::firstVideoCodecName("m=video 9 RTP/AVP 98\na=rtpmap:98 /\n"), std::nullopt);
  // Only the first payload type is looked up. 98 has no rtpmap, so the result is none although 96
  // is mapped.
  EXPECT_EQ(SDPCodecPreference::firstVideoCodecName("m=video 9 RTP/AVP 98\na=rtpmap:96 VP8/90000\n"), std::nullopt);
}

TEST(SDPCodecPreference, RealWebrtcbinOfferAndAnswer) {
  const std::string offer = fixture("webrtcbin-offer.sdp");
  const std::string answer = fixture("webrtcbin-answer.sdp");
  // Makes sure the offer was read and really uses CRLF, since the replacements below search for
  // text ending in "\r\n".
  ASSERT_NE(offer.find("\r\n"), std::string::npos);

  const std::string preferred = SDPCodecPreference::preferH264(offer);
  // Only 97 moves to the front; 96 and 98 keep their order behind it.
  EXPECT_EQ(preferred,
            replaced(offer, "m=video 9 UDP/TLS/RTP/SAVPF 96 97 98\r\n", "m=video 9 UDP/TLS/RTP/SAVPF 97 96 98\r\n"));
  EXPECT_EQ(SDPCodecPreference::raiseH264Level(preferred, 52),
            replaced(preferred, "profile-level-id=42e01f", "profile-level-id=42e034"));

  // The answer names H.264 alone: preferring changes nothing, raising changes the level only.
  EXPECT_EQ(SDPCodecPreference::preferH264(answer), answer);
  const std::string raised = SDPCodecPreference::raiseH264Level(answer, 52);
  EXPECT_EQ(raised, replaced(answer, "profile-level-id=42e01f", "profile-level-id=42e034"));
  // Raising a second time changes nothing, because a level equal to the target is not lower than
  // it.
  EXPECT_EQ(SDPCodecPreference::raiseH264Level(raised, 52), raised);
  EXPECT_EQ(SDPCodecPreference::h264ProfileLevelIDs(raised), std::vector<std::string>{"42e034"});
}

}  // namespace
}  // namespace farhand
