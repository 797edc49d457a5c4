// Runs fh-wire as a separate process, as a script would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToolRun.h"

namespace {

// Checks the tool through its exit status, standard output and standard error. Each call to `run`
// starts a new process, so nothing carries over from one call to the next. Output is mostly
// compared as whole text, so key order, escaping and the final newline are part of what is fixed.
// The tests expect status 0 for success, 1 for refused input and 2 for an unknown subcommand.
test_support::ToolRun run(const std::vector<std::string> &args) { return test_support::runTool(FH_WIRE_PATH, args); }

TEST(FhWireTool, EncodesFramesAsSent) {
  const auto heartbeat = run({"encode", "heartbeat", "--id", "c-1", "--ts", "1700000000000"});
  EXPECT_EQ(heartbeat.status, 0);
  // Keys come out in alphabetical order, and the payload is an empty object when no --payload is
  // given.
  EXPECT_EQ(heartbeat.out, "{\"id\":\"c-1\",\"payload\":{},\"ts\":1700000000000,\"type\":\"heartbeat\",\"v\":5}\n");

  // Read as a peer would: credentialed servers leave a hello_ok list, unknown keys go.
  const auto hello = run({"encode", "hello_ok", "--payload",
                          R"({"deviceId":"1","serverTime":2,"heartbeatSec":3,"offlineAfterSec":4,)"
                          R"("sessionTokenTtlSec":5,"x":1,"iceServers":[{"urls":["turn:a"],"username":"u"}]})"});
  EXPECT_EQ(hello.out,
            "{\"payload\":{\"deviceId\":\"1\",\"heartbeatSec\":3,\"iceServers\":[],\"offlineAfterSec\":4,"
            "\"serverTime\":2,\"sessionTokenTtlSec\":5},\"type\":\"hello_ok\",\"v\":5}\n");

  const auto refused = run({"encode", "display_info", "--payload", R"({"w":0,"h":1,"scale":1})"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  // The width of 0 is refused, and standard output stays empty so that a script cannot take up a
  // partial frame.
  EXPECT_EQ(refused.err, "The payload could not be decoded: DisplayInfoPayload: w is not finite or is out of range\n");
}

TEST(FhWireTool, DecodesFramesAndReportsRefusals) {
  const auto read = run({"decode", R"({"v":5,"type":"x","re":"c-9","ts":1.9,"id":7,"payload":{"b":"/"}})"});
  EXPECT_EQ(read.status, 0);
  // The fraction of ts is cut off (1.9 gives 1), and an id that is a number counts as absent
  // instead of failing the frame.
  EXPECT_EQ(read.out, "type=x\nre=c-9\nts=1\npayload={\"b\":\"\\/\"}\n");

  const auto old = run({"decode", R"({"v":4,"type":"hello"})"});
  EXPECT_EQ(old.status, 1);
  EXPECT_EQ(old.err, "Unsupported protocol version 4.\n");
}

TEST(FhWireTool, ReencodesOneRecord) {
  const auto ok = run({"payload", "PresencePayload", R"({"since":0,"online":true,"deviceId":"123456789"})"});
  EXPECT_EQ(ok.out, "{\"deviceId\":\"123456789\",\"online\":true,\"since\":0}\n");
  const auto bad = run({"payload", "PresencePayload", R"({"deviceId":"1","online":1,"since":0})"});
  EXPECT_EQ(bad.status, 1);
  // rfind from position 0 can match only at the start, so this fixes the record name but not the
  // wording after it.
  EXPECT_EQ(bad.err.rfind("PresencePayload: ", 0), 0u) << bad.err;
  EXPECT_EQ(run({"payload", "NoSuchRecord", "{}"}).status, 1);
  EXPECT_EQ(run({"frobnicate"}).status, 2);
}

}  // namespace
