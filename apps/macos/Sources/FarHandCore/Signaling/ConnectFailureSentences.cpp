/*
 * Chooses the sentence the application shows for a failure. The entry by kind answers directly
 * where the kind is enough, and sends rate limits and `other` failures through the lookup by code,
 * which returns the caller's fallback for a code it does not list. Kinds without a sentence here
 * keep the failure's own description.
 */
#include "FarHandCore/Signaling/ConnectFailureSentences.h"

#include "FarHandCore/Signaling/AccessCodeExchangeDriver.h"
#include "FarHandCore/Signaling/SilentSide.h"

namespace farhand {

std::string ConnectFailureSentences::rateLimitedSentence(std::int64_t retryAfterSec) {
  if (retryAfterSec < 60) return "Too many attempts. Try again in a few seconds.";
  // Rounds up by the remainder, so nobody is told to return too early: 60 gives 1, 61 gives 2, 120
  // gives 2. Adding 59 before dividing could overflow for a huge wait.
  const auto minutes = retryAfterSec / 60 + (retryAfterSec % 60 != 0 ? 1 : 0);
  return "Too many attempts. Try again in " + std::to_string(minutes) + " min.";
}

std::string ConnectFailureSentences::connectFailureSentence(const std::string &code,
                                                            std::optional<std::int64_t> retryAfterSec,
                                                            const std::string &fallback) {
  if (code == "busy") return busySentence;
  if (code == "auth_failed") return wrongCodeSentence;
  if (code == "declined") return declinedSentence;
  if (code == "timeout") return noAnswerSentence;
  // Without a known wait no duration can be named, so the caller's text is used.
  if (code == "rate_limited") return retryAfterSec ? rateLimitedSentence(*retryAfterSec) : fallback;
  if (code == "unavailable") return unavailableSentence;
  if (code == "error") return hostCouldNotShareSentence;
  if (code == AccessCodeExchangeDriver::timedOutCode) return exchangeNoAnswerSentence;
  if (code == AccessCodeExchangeDriver::setupFailedCode) return exchangeSetupFailedSentence;
  if (code == AccessCodeExchangeDriver::stepFailedCode) return exchangeStepFailedSentence;
  if (code == AccessCodeExchangeDriver::failedOnPeerCode) return exchangeFailedOnPeerSentence;
  if (code == SilentSide::linkLostCode) return linkLostSentence;
  if (code == SilentSide::serviceSilentCode) return serviceNoAnswerSentence;
  return fallback;
}

std::string ConnectFailureSentences::sentence(const ConnectFailure &failure) {
  using Kind = ConnectFailure::Kind;
  switch (failure.kind()) {
    case Kind::rateLimited:
      // The empty fallback is never shown, since the wait is always passed.
      return connectFailureSentence("rate_limited", failure.retryAfterSec(), {});
    case Kind::other:
      // An `other` failure whose code is listed gets the plain sentence, even while diagnostics
      // are on; its own description appears only for an unlisted code.
      return connectFailureSentence(failure.code(), std::nullopt, failure.errorDescription());
    case Kind::authFailed:
      return wrongCodeSentence;
    case Kind::busy:
      return busySentence;
    case Kind::declined:
      return declinedSentence;
    case Kind::noAnswer:
      return noAnswerSentence;
    case Kind::unreachable:
      return unreachableSentence;
    case Kind::offline:
    case Kind::unknownDevice:
    case Kind::selfConnect:
    case Kind::notConnectedToServer:
      return failure.errorDescription();
  }
  return failure.errorDescription();
}

QUrl ConnectFailureSentences::accountURL(const QUrl &webBaseURL) {
  QUrl url = webBaseURL;
  QString path = url.path();
  // Exactly one slash must precede the new component: an empty path gives "/account", and both
  // "/app" and "/app/" give "/app/account".
  if (!path.endsWith('/')) path += '/';
  url.setPath(path + "account");
  return url;
}

}  // namespace farhand
