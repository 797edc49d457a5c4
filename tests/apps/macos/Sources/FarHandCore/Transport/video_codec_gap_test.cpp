// What a missing H.264 element makes the application say: the title, the advice naming each
// package once, and no gap for the role that carries no video.
#include <gtest/gtest.h>

#include "FarHandCore/Transport/VideoCodecGap.h"

namespace farhand {
namespace {

using Element = VideoCodecGap::Element;

// Each element is paired with the package that provides it; the expected sentences name the
// packages, the element lists name both.
const Element encoder{"x264enc", "gstreamer1.0-plugins-ugly"};
const Element payloader{"rtph264pay", "gstreamer1.0-plugins-good"};
const Element depayloader{"rtph264depay", "gstreamer1.0-plugins-good"};
const Element parser{"h264parse", "gstreamer1.0-plugins-bad"};
const Element decoder{"avdec_h264", "gstreamer1.0-libav"};

// The role alone picks the wording: sending speaks of the encoder, receiving of the decoder, even
// when a payloader, depayloader or parser is missing too.
TEST(VideoCodecGap, SaysWhatCannotBeDoneAndWhichPackagesToInstall) {
  struct Case {
    const char *name;
    PeerMediaRole role;
    std::vector<Element> missing;
    std::string sentence;
    std::string elementList;
  };
  // The rows cover the joining of one, two and three packages: "a", "a and b", "a, b and c".
  // elementList() instead puts commas between all its entries and gives the package in brackets
  // after each element.
  const Case cases[] = {
      {"host without x264enc",
       PeerMediaRole::sendScreen,
       {encoder},
       "This computer cannot send its screen: GStreamer's H.264 encoder is missing. Install "
       "gstreamer1.0-plugins-ugly and open Tamberlowen again.",
       "x264enc (gstreamer1.0-plugins-ugly)"},
      {"host without encoder and payloader",
       PeerMediaRole::sendScreen,
       {encoder, payloader},
       "This computer cannot send its screen: GStreamer's H.264 encoder is missing. Install "
       "gstreamer1.0-plugins-ugly and gstreamer1.0-plugins-good and open Tamberlowen again.",
       "x264enc (gstreamer1.0-plugins-ugly), rtph264pay (gstreamer1.0-plugins-good)"},
      {"controller without libav",
       PeerMediaRole::receiveScreen,
       {decoder},
       "This computer cannot show the other computer's screen: GStreamer's H.264 decoder is missing. Install "
       "gstreamer1.0-libav and open Tamberlowen again.",
       "avdec_h264 (gstreamer1.0-libav)"},
      {"controller without anything, one package twice",
       PeerMediaRole::receiveScreen,
       {depayloader, parser, decoder},
       "This computer cannot show the other computer's screen: GStreamer's H.264 decoder is missing. Install "
       "gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad and gstreamer1.0-libav and open Tamberlowen again.",
       "rtph264depay (gstreamer1.0-plugins-good), h264parse (gstreamer1.0-plugins-bad), avdec_h264 "
       "(gstreamer1.0-libav)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const VideoCodecGap gap(c.role, c.missing);
    EXPECT_FALSE(gap.empty());
    EXPECT_EQ(gap.role(), c.role);
    EXPECT_EQ(gap.sentence(), c.sentence);
    // The sentence is exactly the title, a colon with a space, and the advice, so the parts can be
    // shown separately without the wording drifting apart.
    EXPECT_EQ(gap.title() + ": " + gap.advice(), c.sentence);
    EXPECT_EQ(gap.elementList(), c.elementList);
  }
  // Packages follow the order of the missing elements and are not sorted: plugins-good stands
  // before plugins-bad.
  EXPECT_EQ(VideoCodecGap(PeerMediaRole::receiveScreen, {depayloader, parser, decoder}).packages(),
            (std::vector<std::string>{"gstreamer1.0-plugins-good", "gstreamer1.0-plugins-bad", "gstreamer1.0-libav"}));
  // The payloader is listed twice, but its package appears once, at the place of its first
  // mention.
  EXPECT_EQ(VideoCodecGap(PeerMediaRole::sendScreen, {payloader, encoder, payloader}).packages(),
            (std::vector<std::string>{"gstreamer1.0-plugins-good", "gstreamer1.0-plugins-ugly"}));
}

// A gap needs both a role that carries video and at least one missing element; if either is
// absent, the texts are empty.
TEST(VideoCodecGap, NothingMissingOrNoVideoIsNoGapAndSaysNothing) {
  const VideoCodecGap gaps[] = {VideoCodecGap(), VideoCodecGap(PeerMediaRole::sendScreen, {}),
                                VideoCodecGap(PeerMediaRole::receiveScreen, {}),
                                VideoCodecGap(PeerMediaRole::none, {encoder, decoder})};
  for (const auto &gap : gaps) {
    EXPECT_TRUE(gap.empty());
    // All four compare equal to a default gap, so an empty gap does not differ by the role it was
    // made with, nor, for the role none, by the elements passed in.
    EXPECT_EQ(gap, VideoCodecGap());
    EXPECT_EQ(gap.title(), "");
    EXPECT_EQ(gap.advice(), "");
    EXPECT_EQ(gap.sentence(), "");
    EXPECT_TRUE(gap.packages().empty());
  }
}

}  // namespace
}  // namespace farhand
