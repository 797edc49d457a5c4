// The grammar a relayed ICE candidate must follow before anything parses it further.
//
// "candidate:" then 8 to 40 fields separated by single spaces, an even number of them:
// foundation, component id, transport, priority, connection address, port, "typ", candidate type,
// then (name, value) extension pairs. Stricter than RFC 8839 on purpose: what the peers' WebRTC
// stacks emit passes, and nothing else reaches the candidate parser of the media stack.
//
// Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fh_proto::relay {

// The whole candidate line (not empty) follows the grammar.
bool valid_ice_candidate(std::string_view candidate);

// An IPv4 address in dotted-decimal form (no leading zeros), an IPv6 address in one of the text
// forms of RFC 4291 (no zone index, no brackets), or a multicast-DNS name: a UUID (hexadecimal
// digits in either case) followed by ".local".
bool valid_candidate_address(std::string_view address);

// 1 to `max_digits` ASCII decimal digits (no sign) whose value lies in [min_value, max_value].
// `max_digits` is at most 19, so the value always fits.
bool decimal_between(std::string_view text, std::size_t max_digits, std::uint64_t min_value, std::uint64_t max_value);

bool valid_ipv4_address(std::string_view text);
bool valid_ipv6_address(std::string_view text);

}  // namespace fh_proto::relay
