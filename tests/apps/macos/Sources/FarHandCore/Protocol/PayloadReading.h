// Reading payload texts the way a received envelope does, for the payload tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "FarHandCore/Protocol/Envelope.h"

namespace farhand::testing {

// `payload` read as the payload of a received envelope.
template <typename T>
WireResult<T> read(std::string_view payload) {
  return Envelope("t", std::nullopt, std::nullopt, std::nullopt, std::string(payload)).decodePayload<T>();
}

// The bad-payload text `payload` is refused with; a test failure (and "") when it is read.
template <typename T>
std::string failure(std::string_view payload) {
  const auto result = read<T>(payload);
  EXPECT_FALSE(result.ok()) << payload;
  return result.ok() ? std::string() : result.error().badPayloadText();
}

}  // namespace farhand::testing
