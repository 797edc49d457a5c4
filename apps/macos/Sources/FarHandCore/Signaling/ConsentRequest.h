// One consent prompt of a host, as the application shows it: who asks, until when, and the texts
// of the prompt and its notification.
//
// An immutable value made by the session coordinator when the state machine asks for a prompt;
// compared field by field. Instants are the shared core's (seconds since 1970). The answer is
// refused before allowsAnswerAt() and the prompt declines itself at expiresAt, both decided by the
// state machine; the members here only show it. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "TolvaneCore/CoreTime.h"

namespace farhand {

struct ConsentRequest {
  static constexpr TolvaneCore::CoreSeconds allowDelay{1.5};
  static constexpr std::string_view replacedNotice = "A different request replaced the previous one.";
  static constexpr std::string_view message =
      "It entered this computer\u2019s access code. If you do not answer, the connection is declined.";
  static constexpr std::string_view notificationBody = "A computer entered this computer\u2019s code and is asking to connect.";

  std::string promptID;
  // The label the host's user gave this controller when it was last allowed; absent when none.
  std::optional<std::string> controllerLabel;
  // The controller's Device ID as the session holds it, unformatted.
  std::optional<std::string> controllerDeviceID;
  // The fingerprint of the key the controller proved ("XXXX XXXX …").
  std::optional<std::string> controllerFingerprint;
  bool replacesPrevious = false;
  TolvaneCore::CoreDate presentedAt;
  TolvaneCore::CoreDate expiresAt;

  // The trimmed label, or "another computer" when nothing is left of it.
  std::string controllerName() const;
  // "Allow <controllerName> to control this computer?"
  std::string title() const;
  // "Device ID 123 456 789"; absent without a Device ID.
  std::optional<std::string> deviceIDLine() const;
  // "Fingerprint <fingerprint>"; absent without a fingerprint.
  std::optional<std::string> fingerprintLine() const;
  // replacedNotice for a prompt that replaced an open one.
  std::optional<std::string> notice() const;

  TolvaneCore::CoreDate allowsAnswerAt() const { return presentedAt + allowDelay; }
  bool allowEnabled(TolvaneCore::CoreDate now) const { return now >= allowsAnswerAt(); }
  // Whole seconds left before expiry, rounded up after rounding to milliseconds (so 12.0004 s is
  // 12 and 12.0006 s is 13); 0 once expired.
  std::int64_t secondsRemaining(TolvaneCore::CoreDate now) const;
  // "Declines in 12 seconds", "Declines in 1 second", "Declines in 0 seconds".
  std::string countdown(TolvaneCore::CoreDate now) const;

  bool operator==(const ConsentRequest &) const = default;
};

}  // namespace farhand
