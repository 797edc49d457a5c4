// The offer tie inside a description's text: placed, read and removed without touching the rest.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "FarHandCore/Transport/SDPOfferTie.h"

namespace farhand {
namespace {

// A fingerprint at session level and two media sections, so the tests can tell "before the first
// media section" from "at the end".
const std::string crlf =
    "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=fingerprint:sha-256 0F:FE\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=rtpmap:96 H264/90000\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n";

// Placing and removing are inverse: without() has to give back the original text byte for byte.
TEST(SDPOfferTie, IsPlacedBeforeTheFirstMediaSectionAndReadBack) {
  const std::string tied = SDPOfferTie::with(crlf, "0123abcd");
  EXPECT_EQ(tied,
            "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=fingerprint:sha-256 0F:FE\r\n"
            "a=fh-offer-tie:0123abcd\r\n"
            "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=rtpmap:96 H264/90000\r\nm=application 9 UDP/DTLS/SCTP "
            "webrtc-datachannel\r\n");
  EXPECT_EQ(SDPOfferTie::read(tied), "0123abcd");
  EXPECT_EQ(SDPOfferTie::without(tied), crlf);
  // A new tie replaces the old one; the text keeps one.
  const std::string retied = SDPOfferTie::with(tied, "ffff");
  // read() takes the first tie, so "ffff" shows that the old line no longer stands ahead of the
  // new one.
  EXPECT_EQ(SDPOfferTie::read(retied), "ffff");
  EXPECT_EQ(SDPOfferTie::without(retied), crlf);
}

TEST(SDPOfferTie, KeepsTheTextsOwnSeparatorsAndEnd) {
  struct Case {
    const char *name;
    std::string sdp;
    std::string tied;
  };
  // The added line uses the separator found in the text, and "\n" when there is none, as in the
  // empty text. With no media section the tie goes last; "v=0\ns=-" first gets its missing line
  // end, then the tie with its own.
  const Case cases[] = {
      {"\\n only", "v=0\nm=video 9 X 96\n", "v=0\na=fh-offer-tie:7\nm=video 9 X 96\n"},
      {"no media section", "v=0\r\ns=-\r\n", "v=0\r\ns=-\r\na=fh-offer-tie:7\r\n"},
      {"no media section, no final separator", "v=0\ns=-", "v=0\ns=-\na=fh-offer-tie:7\n"},
      {"empty", "", "a=fh-offer-tie:7\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SDPOfferTie::with(c.sdp, "7"), c.tied);
    EXPECT_EQ(SDPOfferTie::read(c.tied), "7");
  }
}

TEST(SDPOfferTie, AMissingOrMalformedTieIsNone) {
  struct Case {
    const char *name;
    std::string sdp;
  };
  // The length row is one character over the limit, and the last row shows that the name must
  // match up to the colon.
  const Case cases[] = {
      {"no tie", crlf},
      {"empty value", "v=0\r\na=fh-offer-tie:\r\n"},
      {"a space", "v=0\r\na=fh-offer-tie:ab cd\r\n"},
      {"a character outside the set", "v=0\r\na=fh-offer-tie:ab/cd\r\n"},
      {"too long", "v=0\r\na=fh-offer-tie:" + std::string(SDPOfferTie::maximumLength + 1, 'a') + "\r\n"},
      {"another attribute of that prefix", "v=0\r\na=fh-offer-tied:abc\r\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SDPOfferTie::read(c.sdp), std::nullopt);
  }
  // The first tie counts; the longest allowed value is read whole.
  const std::string longest(SDPOfferTie::maximumLength, 'Z');
  EXPECT_EQ(SDPOfferTie::read("a=fh-offer-tie:" + longest + "\na=fh-offer-tie:other\n"), longest);
  // with() refuses a value containing spaces, which read() would not accept back. The cast
  // discards the result on purpose.
  EXPECT_THROW((void)SDPOfferTie::with(crlf, "not well formed"), std::invalid_argument);
}

TEST(SDPOfferTie, FreshTiesAreWellFormedAndDiffer) {
  // A set drops duplicates, so it reaches 100 entries only if all the ties differ.
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string tie = SDPOfferTie::fresh();
    EXPECT_TRUE(SDPOfferTie::isWellFormed(tie)) << tie;
    seen.insert(tie);
  }
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace farhand
