// The system's power management: the one seam that keeps the computer from idling into sleep.
//
// An assertion keeps one kind of idle sleep away for as long as it is held. Creating one answers
// an identifier at once and the outcome later, because the services behind it are other processes
// that must never hold up the main thread. Linux: FreedesktopPowerBackend (a logind inhibitor lock
// and the session's screen saver over D-Bus); tests of the rules use RecordingPowerBackend.
//
// Lives on the main thread; every call and every completion happens there. A completion runs
// exactly once, never inside the call that asked for it, and never after its assertion was
// released or the backend destroyed. The backend gives back whatever it still holds when it is
// destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace farhand::platform {

enum class PowerAssertionType {
  // The computer does not go to sleep because nobody uses it; the user can still suspend it.
  preventUserIdleSystemSleep,
  // The display does not blank or lock because nobody uses it.
  preventUserIdleDisplaySleep,
};

// "PreventUserIdleSystemSleep", "PreventUserIdleDisplaySleep".
std::string_view rawValue(PowerAssertionType type);

// Names one assertion or one user-activity declaration of one backend; 0 names none.
using PowerAssertionID = std::uint32_t;

// Why the system did not do what was asked.
struct PowerFailure {
  enum class Kind {
    // The service is not running, or there is no bus to reach it on: retrying will not help.
    serviceAbsent,
    // The service answered with an error, or with something that is not an answer to the call.
    refused,
    // The service did not answer in time.
    noReply,
  };
  Kind kind;
  // A sentence fragment for the log, naming the service ("org.freedesktop.ScreenSaver is not on
  // the session bus").
  std::string reason;

  bool operator==(const PowerFailure &) const = default;
};

// The outcome of a call: done, or the failure.
class PowerResult {
 public:
  static PowerResult success() { return PowerResult(std::nullopt); }
  static PowerResult failed(PowerFailure failure) { return PowerResult(std::move(failure)); }

  bool succeeded() const { return !failure_; }
  // Present exactly when the call failed.
  const std::optional<PowerFailure> &failure() const { return failure_; }

 private:
  explicit PowerResult(std::optional<PowerFailure> failure) : failure_(std::move(failure)) {}
  std::optional<PowerFailure> failure_;
};

class PowerBackend {
 public:
  using Completion = std::function<void(const PowerResult &)>;

  virtual ~PowerBackend() = default;

  // Asks for an assertion of `type` under `name` (the application's name, shown to the user by
  // the system). Answers its identifier at once; `done` tells whether it is held.
  virtual PowerAssertionID createAssertion(PowerAssertionType type, std::string_view name, Completion done) = 0;

  // Gives an assertion back, whether it is held or still being asked for: its completion then
  // never runs, and what a late answer grants is given back at once. Whether the system took
  // note is not reported. Unknown identifiers are ignored.
  virtual void releaseAssertion(PowerAssertionID id) = 0;

  // Tells the system that the local user is active, so that a blanked display comes back.
  // `previous` is the identifier the last declaration answered (0 for the first). A declaration
  // is never released.
  virtual PowerAssertionID declareUserActivity(std::string_view name, PowerAssertionID previous, Completion done) = 0;
};

}  // namespace farhand::platform
