// Helpers of the Wayland platform tests, which run inside tests/support/with-headless-wayland.sh:
// running a portal start to its end, and reading a pixel of a grab.
#pragma once

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>

#include "FarHandCore/Capture/ScreenCaptureBackend.h"
#include "Platform/Wayland/PortalSession.h"
#include "QtTestLoop.h"

namespace farhand::platform::testing {

inline QCoro::Task<> storeStart(PortalSession *session, PortalSession::Kind kind,
                                std::optional<PortalSession::StartResult> *out) {
  *out = co_await session->start(kind);
}

// Starts the session and waits (bounded) for the outcome.
inline std::optional<PortalSession::StartResult> startAndWait(PortalSession &session, PortalSession::Kind kind) {
  std::optional<PortalSession::StartResult> result;
  storeStart(&session, kind, &result);
  farhand::testing::runUntil([&] { return result.has_value(); }, std::chrono::seconds(60));
  return result;
}

struct Bgr {
  int b = 0;
  int g = 0;
  int r = 0;
  bool operator==(const Bgr &) const = default;
};

inline std::ostream &operator<<(std::ostream &out, const Bgr &pixel) {
  return out << "(b " << pixel.b << ", g " << pixel.g << ", r " << pixel.r << ")";
}

inline Bgr pixelAt(const GrabbedImage &image, int x, int y) {
  const std::uint8_t *p = image.pixels + y * image.stride + x * 4;
  return {p[0], p[1], p[2]};
}

}  // namespace farhand::platform::testing
