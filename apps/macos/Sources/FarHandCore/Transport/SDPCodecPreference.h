// Rewrites of session-description text that make the peers agree on H.264.
//
// The peer connection passes every local description it creates (offer and answer) through
// preferCodec("H264") and then raiseH264Level(52), and swaps the description only when the text
// came back different. The readers are used for diagnostic lines only.
//
// Pure functions over text; any thread. They never fail: when a rewrite does not apply, the input
// comes back byte for byte. Lines are separated by "\r\n" when the text holds one anywhere,
// otherwise by "\n"; every separator, empty line and final line end survives a rewrite. All
// matching is exact and case-sensitive except codec names. Characters are counted as Unicode
// scalar values (a description is ASCII in practice).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace farhand {

class SDPCodecPreference {
 public:
  SDPCodecPreference() = delete;

  static constexpr std::string_view h264Name = "H264";
  // Level 5.2 in H.264's level numbering (the level byte 0x34).
  static constexpr std::uint8_t level5_2 = 52;

  // preferCodec with h264Name.
  static std::string preferH264(std::string_view sdp);

  // Moves the payload types of the named codec (compared without regard to ASCII case), and the
  // retransmission ("rtx") types whose apt points at one of them, to the front of the first video
  // line, each group keeping its order. Only the first video section's "a=rtpmap:" and "a=fmtp:"
  // lines are read. When no payload type or every payload type is preferred, the input comes back
  // unchanged; otherwise the video line is rewritten with single spaces.
  static std::string preferCodec(std::string_view codecName, std::string_view sdp);

  // On every "a=fmtp:" line of every section, raises the level byte of the first
  // "profile-level-id=" value when it is below `level`: the first four characters of the value are
  // kept as written and the level is written as two lower-case hexadecimal digits. Every
  // occurrence of the old parameter in that line is replaced.
  static std::string raiseH264Level(std::string_view sdp, std::uint8_t level);

  // The payload types of the first video line, in order; empty without a video line.
  static std::vector<std::string> videoPayloadOrder(std::string_view sdp);

  // The encoding name, as written, of the first payload type of the first video line, looked up
  // in the "a=rtpmap:" lines of every section; none when there is no such line.
  static std::optional<std::string> firstVideoCodecName(std::string_view sdp);

  // The (up to six characters long) value after the first "profile-level-id=" of every "a=fmtp:"
  // line in the text, in line order.
  static std::vector<std::string> h264ProfileLevelIDs(std::string_view sdp);
};

}  // namespace farhand
