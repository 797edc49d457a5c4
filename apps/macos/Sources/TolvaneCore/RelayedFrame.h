// The gate every relayed signalling frame ("ice", "sdp", "pake") passes before anything reads it.
//
// The signalling client runs check on the whole text of every incoming frame whose type is in
// types, after reading the envelope's version and type and before decoding its payload, and refuses
// the frame when check raises. Passing says nothing about authenticity. Pure; any thread.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace TolvaneCore {

class RelayedFrame {
 public:
  RelayedFrame() = delete;

  // {"ice", "sdp", "pake"}.
  static const std::set<std::string, std::less<>> &types();

  // The frame's relayed type, given the frame as received (UTF-8 JSON). Raises TolvaneCoreError
  // with the core's sentence, and no kind, when the frame breaks a rule.
  static std::string check(std::span<const std::uint8_t> frame);
  static std::string check(std::string_view frame);
};

}  // namespace TolvaneCore
