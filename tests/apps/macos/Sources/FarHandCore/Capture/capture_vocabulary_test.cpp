/*
 * Checks the words and values that screen capture uses to describe itself: why it failed, what
 * state it is in and which source it takes. A failed state wraps a failure and passes on both its
 * sentence and its answer about permission, so the two types are tested with the same failures.
 * The source kind is read either from an environment setting, which falls back to the screen, or
 * from a raw value, which does not.
 */
#include <gtest/gtest.h>

#include "FarHandCore/Capture/CaptureFailure.h"
#include "FarHandCore/Capture/CaptureSourceKind.h"
#include "FarHandCore/Capture/CaptureState.h"

namespace farhand {
namespace {

TEST(CaptureFailure, SentencesAndPermission) {
  EXPECT_EQ(CaptureFailure::noDisplay().errorDescription(), "No display was found to capture.");
  EXPECT_EQ(CaptureFailure::screenRecordingDenied().errorDescription(),
            "The X display has no shared-memory extension (MIT-SHM), so this computer cannot capture its screen. The "
            "controller will connect but see nothing.");
  EXPECT_EQ(CaptureFailure::other("capture stopped: x").errorDescription(), "capture stopped: x");
  // Diagnostics are off in tests (FH_DEBUG unset).
  EXPECT_EQ(CaptureFailure::streamStopped("gone").errorDescription(), "This computer stopped sharing its screen.");
  EXPECT_TRUE(CaptureFailure::screenRecordingDenied().isPermissionProblem());
  EXPECT_FALSE(CaptureFailure::noDisplay().isPermissionProblem());
  // Equality takes in both the kind and the text: the same kind with other text differs, and so
  // does the same text under another kind.
  EXPECT_NE(CaptureFailure::other("a"), CaptureFailure::other("b"));
  EXPECT_NE(CaptureFailure::other("a"), CaptureFailure::streamStopped("a"));
}

TEST(CaptureState, Messages) {
  EXPECT_EQ(CaptureState::running(1920, 1080, 30).message(),
            "Sharing this computer's screen at 1920\u00d71080, up to 30 fps.");
  EXPECT_EQ(CaptureState::starting().message(), "Starting screen capture\u2026");
  // Idle has no message at all, which is not the same as an empty one.
  EXPECT_EQ(CaptureState::idle().message(), std::nullopt);
  EXPECT_EQ(CaptureState::failed(CaptureFailure::noDisplay()).message(), "No display was found to capture.");
  EXPECT_TRUE(CaptureState::failed(CaptureFailure::screenRecordingDenied()).needsScreenRecordingPermission());
  EXPECT_FALSE(CaptureState::failed(CaptureFailure::noDisplay()).needsScreenRecordingPermission());
  EXPECT_TRUE(CaptureState::running(2, 2, 1).isRunning());
  // The frame rate counts in the comparison, so a change of rate alone makes a different state.
  EXPECT_NE(CaptureState::running(2, 2, 1), CaptureState::running(2, 2, 5));
}

TEST(CaptureSourceKind, FromEnvironmentAndRawValue) {
  EXPECT_EQ(captureSourceKindFromEnvironment(std::nullopt), CaptureSourceKind::screen);
  // Letter case is ignored here, but the next line shows that a leading space is not trimmed and
  // leads to the screen.
  EXPECT_EQ(captureSourceKindFromEnvironment("SyntheTic"), CaptureSourceKind::synthetic);
  EXPECT_EQ(captureSourceKindFromEnvironment(" synthetic"), CaptureSourceKind::screen);
  EXPECT_EQ(captureSourceKindFromEnvironment("other"), CaptureSourceKind::screen);
  // The raw value must match exactly, and an unknown one gives no kind instead of a default.
  EXPECT_EQ(captureSourceKindFromRawValue("Synthetic"), std::nullopt);
  EXPECT_EQ(captureSourceKindFromRawValue(rawValue(CaptureSourceKind::synthetic)), CaptureSourceKind::synthetic);
}

}  // namespace
}  // namespace farhand
