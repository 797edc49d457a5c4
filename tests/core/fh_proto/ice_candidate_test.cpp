/*
 * Pins down which ICE candidate lines and which bare addresses the relay validators accept and
 * which they refuse. The line tests largely start from one good host candidate and alter a single
 * part of it, so a refusal points at one rule. Accepted limits stand beside refused ones, such as
 * 40 and 42 fields, or 1,024 and 1,025 bytes. The address test calls the address validator
 * directly, with no line around it.
 */
#include "fh_proto/ice_candidate.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using fh_proto::relay::valid_candidate_address;
using fh_proto::relay::valid_ice_candidate;

// Eight fields in 64 bytes; the field counts and the length sums in the tests below start from
// these two numbers.
const std::string kHost = "candidate:842163049 1 udp 1677729535 192.168.1.10 54321 typ host";

// Includes the upper ends that must still pass: component 256, priority 4294967295 (the largest
// 32-bit value) and port 65535. The transport is matched without regard to letter case, as TCP and
// UdP show, and the hex digits of a .local name may mix cases too.
TEST(IceCandidate, AcceptsWhatBrowsersAndWebrtcStacksEmit) {
  for (const std::string &candidate : std::initializer_list<std::string>{
           kHost,
           std::string("candidate:1 1 TCP 2105458943 10.0.0.1 9 typ host tcptype active"),
           std::string("candidate:3 1 udp 2122260223 1f0c8b5a-1d2e-4C3B-9a8f-0123456789ab.local 60000 typ host "
                       "generation 0 network-id 1"),
           std::string("candidate:4 1 udp 1686052607 203.0.113.7 61000 typ srflx raddr 192.168.1.10 rport 54321"),
           std::string("candidate:5 2 UdP 2122262783 2001:db8::1 55000 typ host"),
           std::string("candidate:a+/B 256 tcp 4294967295 ::ffff:192.0.2.1 65535 typ prflx"),
           std::string("candidate:6 1 udp 41885695 198.51.100.4 3478 typ relay raddr 0.0.0.0 rport 0 generation 0 "
                       "ufrag EsAw network-cost 999"),
       }) {
    EXPECT_TRUE(valid_ice_candidate(candidate)) << candidate;
  }
}

TEST(IceCandidate, RefusesEachBrokenRule) {
  // Rebuilds the good line with one field replaced. Field 0 is written straight after the
  // "candidate:" prefix, so an empty value there leaves the prefix in place. The index must stay
  // within 0 to 7.
  auto with_field = [](int index, const std::string &value) {
    std::string fields[] = {"842163049", "1", "udp", "1677729535", "192.168.1.10", "54321", "typ", "host"};
    fields[index] = value;
    std::string line = "candidate:" + fields[0];
    for (int i = 1; i < 8; ++i)
      line += " " + fields[i];
    return line;
  };
  // 17 pairs on top of 8 fields give 8 + 34 = 42. Extensions come in pairs, so this is the next
  // even count above 40 and no unpaired name can cause the refusal.
  std::string forty_two_fields = kHost;
  for (int i = 0; i < 17; ++i)
    forty_two_fields += " a b";
  std::string forty_fields = kHost;
  for (int i = 0; i < 16; ++i)
    forty_fields += " a b";
  // Shows that the padding pairs are acceptable in themselves, so the refusal of 42 fields comes
  // from their number.
  EXPECT_TRUE(valid_ice_candidate(forty_fields)) << "40 fields are the most";

  // Numbers are judged by spelling as well as value: 0001 and +1 are refused although both read as
  // 1. Fields are parted by single spaces, so a doubled space, a tab or a trailing space breaks
  // the line. Unlike the transport, the keywords are case-sensitive.
  for (const std::string &candidate : std::initializer_list<std::string>{
           std::string(""),
           std::string("candidate"),
           std::string("Candidate:842163049 1 udp 1677729535 192.168.1.10 54321 typ host"),
           std::string("a=candidate:842163049 1 udp 1677729535 192.168.1.10 54321 typ host"),
           with_field(0, ""),
           with_field(0, std::string(33, 'f')),
           with_field(0, "a-b"),
           with_field(1, "0"),
           with_field(1, "257"),
           with_field(1, "0001"),
           with_field(1, "+1"),
           with_field(2, "sctp"),
           with_field(2, "udp4"),
           with_field(3, "4294967296"),
           with_field(3, "-1"),
           with_field(3, "12345678901"),
           with_field(4, "192.168.01.1"),
           with_field(4, "192.168.1"),
           with_field(4, "256.1.1.1"),
           with_field(4, "fe80::1%eth0"),
           with_field(4, "[2001:db8::1]"),
           with_field(4, "1f0c8b5a-1d2e-4c3b-9a8f-0123456789ab.LOCAL"),
           with_field(4, "example.local"),
           with_field(5, "65536"),
           with_field(5, "123456"),
           with_field(6, "TYP"),
           with_field(7, "Host"),
           with_field(7, "local"),
           kHost + " generation",
           kHost + " generation 0 network-id",
           kHost + " Generation 0",
           kHost + " generation " + std::string(257, '0'),
           kHost + " " + std::string(33, 'a') + " 0",
           kHost + " generation 0 ",
           forty_two_fields,
           std::string("candidate:842163049  1 udp 1677729535 192.168.1.10 54321 typ host"),
           std::string("candidate:842163049\t1\tudp\t1677729535\t192.168.1.10\t54321\ttyp\thost"),
       }) {
    EXPECT_FALSE(valid_ice_candidate(candidate)) << candidate;
  }
}

TEST(IceCandidate, LengthLimitIsInclusive) {
  // Extension pairs of at most 256-byte values until the line is exactly 1,024 bytes.
  std::string line = kHost;
  // A full pair takes 3 + 256 = 259 bytes. From 64 bytes, three pairs leave 1,024 - 841 = 183, and
  // the last pair fills that with a 180-byte value.
  while (1024 - line.size() > 259)
    line += " n " + std::string(256, 'v');
  line += " n " + std::string(1024 - line.size() - 3, 'v');
  ASSERT_EQ(line.size(), 1024u);
  EXPECT_TRUE(valid_ice_candidate(line));
  // The last value only grows to 181 bytes, still below its own 256-byte cap, so the line length
  // alone decides.
  EXPECT_FALSE(valid_ice_candidate(line + "v"));
  EXPECT_FALSE(valid_ice_candidate("candidate:"));
}

// An embedded IPv4 tail fills two of the eight groups, so six groups may precede it. A "::" must
// stand for at least one group: seven groups plus "::" pass, eight do not.
TEST(CandidateAddress, FollowsTheTextFormsOfIpAddresses) {
  for (const char *address :
       {"0.0.0.0", "255.255.255.255", "10.0.0.1", "::", "::1", "1::", "2001:db8::1", "1:2:3:4:5:6:7:8",
        "::ffff:192.0.2.1", "1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:7::", "::2:3:4:5:6:7:8", "ABCD:ef01::0001",
        "fe80::", "00000000-0000-0000-0000-000000000000.local"}) {
    EXPECT_TRUE(valid_candidate_address(address)) << address;
  }
  // The .local cases near the end break the 8-4-4-4-12 grouping in different ways: the one
  // starting with nine digits keeps the right total length and only has its first hyphen
  // misplaced.
  for (const char *address : {"",
                              "1.2.3",
                              "1.2.3.4.5",
                              "01.2.3.4",
                              "1.2.3.04",
                              "1.2.3.-4",
                              "1..2.3",
                              ":::",
                              "1:::2",
                              "1::2::3",
                              "1:2:3:4:5:6:7:8:9",
                              "1:2:3:4:5:6:7",
                              "12345::1",
                              "::1.2.3",
                              "::256.1.1.1",
                              "1.2.3.4::",
                              "[::1]",
                              "fe80::1%eth0",
                              ":1",
                              "1:",
                              "1:2:3:4:5:6:7:8::",
                              "::1:2:3:4:5:6:7:8",
                              "1:2:3:4:5:6:7:1.2.3.4",
                              "g::1",
                              "::01.2.3.4",
                              "00000000-0000-0000-0000-000000000000.locaL",
                              "00000000-0000-0000-0000-00000000000g.local",
                              "000000000-000-0000-0000-000000000000.local",
                              "00000000-0000-0000-0000-0000000000000.local"}) {
    EXPECT_FALSE(valid_candidate_address(address)) << address;
  }
}

}  // namespace
