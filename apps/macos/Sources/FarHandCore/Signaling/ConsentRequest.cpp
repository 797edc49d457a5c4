/*
 * Builds the texts of a consent prompt from the request's own fields and reads no clock: the
 * caller passes the instant in. An absent optional yields no line, while the controller's name
 * falls back to a fixed phrase so that the title is complete.
 */
#include "FarHandCore/Signaling/ConsentRequest.h"

#include <QString>

#include "FarHandCore/Identity/DeviceID.h"
#include "TolvaneCore/DevicePublicKey.h"

namespace farhand {

std::string ConsentRequest::controllerName() const {
  if (controllerLabel) {
    // QString::trimmed drops Unicode white space, line and paragraph separators included.
    const QString trimmed = QString::fromStdString(*controllerLabel).trimmed();
    // A label of white space only falls through to the fallback below.
    if (!trimmed.isEmpty()) return trimmed.toStdString();
  }
  return "another computer";
}

std::string ConsentRequest::title() const { return "Allow " + controllerName() + " to control this computer?"; }

std::optional<std::string> ConsentRequest::deviceIDLine() const {
  if (!controllerDeviceID) return std::nullopt;
  return "Device ID " + DeviceID::formatted(*controllerDeviceID);
}

std::optional<std::string> ConsentRequest::fingerprintLine() const {
  if (!controllerFingerprint) return std::nullopt;
  return TolvaneCore::DevicePublicKey::fingerprintLine(*controllerFingerprint);
}

std::optional<std::string> ConsentRequest::notice() const {
  if (!replacesPrevious) return std::nullopt;
  return std::string(replacedNotice);
}

std::int64_t ConsentRequest::secondsRemaining(TolvaneCore::CoreDate now) const {
  const std::int64_t milliseconds = TolvaneCore::coreMilliseconds(expiresAt - now);
  if (milliseconds <= 0) return 0;
  // 2,000 ms gives 2 and 2,001 ms gives 2 + 1 = 3, so a positive rest never shows as 0.
  return milliseconds / 1000 + (milliseconds % 1000 != 0 ? 1 : 0);
}

std::string ConsentRequest::countdown(TolvaneCore::CoreDate now) const {
  const std::int64_t seconds = secondsRemaining(now);
  return "Declines in " + std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

}  // namespace farhand
