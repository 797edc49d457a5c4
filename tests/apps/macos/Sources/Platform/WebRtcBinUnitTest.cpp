#include <gtest/gtest.h>

#include "Platform/WebRtcBinIceServers.h"

namespace farhand::platform {
namespace {

TEST(WebRtcBinIceServers, TakesTheFirstStunUrlAndTurnUrlsWithCredentialsOnly) {
  std::vector<IceServer> servers{
      {{"turn:relay.example:3478?transport=udp"}, std::nullopt, std::string("lonely")},
      {{"stun:stun.example:19302?x=1", "stun:second.example"}, std::nullopt, std::nullopt},
      {{"turn:relay.example:3478?transport=udp", "turns:relay.example:5349", "stun:ignored"},
       std::string("user@home"),
       std::string("p:ss/w%rd")},
  };
  EXPECT_EQ(WebRtcBinIceServers::stunServer(servers), "stun://stun.example:19302");
  EXPECT_EQ(WebRtcBinIceServers::turnServers(servers),
            (std::vector<std::string>{"turn://user%40home:p%3Ass%2Fw%25rd@relay.example:3478?transport=udp",
                                      "turns://user%40home:p%3Ass%2Fw%25rd@relay.example:5349"}));
  EXPECT_EQ(WebRtcBinIceServers::stunServer({}), std::nullopt);
}

}  // namespace
}  // namespace farhand::platform
