// The short sentences the application shows for a failed connection and while a controller waits
// for the host's user, and the web-account link. Pure functions.
#pragma once

#include <QUrl>
#include <cstdint>
#include <optional>
#include <string>

#include "FarHandCore/Signaling/ConnectFailure.h"

namespace farhand {

class ConnectFailureSentences {
 public:
  ConnectFailureSentences() = delete;

  static constexpr const char *busySentence = "That computer already has a controller connected.";
  // An "auth_failed" is a wrong code, or any code while the host refuses this computer's codes after
  // several wrong ones: the sentence holds in both cases.
  static constexpr const char *wrongCodeSentence =
      "The access code was not accepted. Check it on the other computer; after several wrong codes it refuses "
      "codes from this computer for a while.";
  static constexpr const char *declinedSentence = "The other computer declined the connection.";
  static constexpr const char *noAnswerSentence =
      "The other computer did not answer in time. Ask someone there to allow the connection, or turn on "
      "unattended access on that computer.";
  static constexpr const char *unreachableSentence =
      "The two computers could not reach each other over the network. Try again, or check that no firewall "
      "blocks the connection.";
  // The host ended the session with bye "error": it could not set up its side of it.
  static constexpr const char *hostCouldNotShareSentence =
      "The other computer could not start sharing its screen. Check Tamberlowen on that computer.";
  // A controller's attempt whose access-code check did not complete, for a reason other than the
  // code. Each names the side it happened on: the other computer's step that never came (the
  // time-out), this computer's own side, or the other computer's giving up. The failures' codes
  // (AccessCodeExchangeDriver's) show them as they are, also while diagnostics are on.
  static constexpr const char *exchangeNoAnswerSentence =
      "The other computer did not answer in time. Check that Tamberlowen is open on that computer and sharing it.";
  static constexpr const char *exchangeSetupFailedSentence =
      "The access-code check failed: this computer could not start it. Try again.";
  static constexpr const char *exchangeStepFailedSentence =
      "The access-code check failed: this computer could not use the other computer's message. Try again.";
  static constexpr const char *exchangeFailedOnPeerSentence =
      "The access-code check failed on the other computer. Try again.";
  // An attempt that timed out before it was live (see SilentSide): after this computer's own
  // connection to the service closed, or while the service answered nothing (the same sentence as
  // the signalling client's own for a request the service left unanswered).
  static constexpr const char *linkLostSentence =
      "This computer lost its connection to Tamberlowen. Try again in a moment.";
  static constexpr const char *serviceNoAnswerSentence = "Tamberlowen did not answer in time. Try again.";
  static constexpr const char *awaitingAcceptanceSentence = "Waiting for the other computer to accept\u2026";
  // While a session reconnects after the service said the other computer is not connected to it:
  // the truth now, with no word on whether the session will come back.
  static constexpr const char *peerAwaySentence = "The other computer is not connected to Tamberlowen right now.";
  static constexpr const char *unavailableSentence = "Tamberlowen is temporarily unavailable. Try again in a moment.";

  // Below 60 s "a few seconds", else whole minutes rounded up.
  static std::string rateLimitedSentence(std::int64_t retryAfterSec);
  static std::string connectFailureSentence(const std::string &code, std::optional<std::int64_t> retryAfterSec,
                                            const std::string &fallback);
  static std::string sentence(const ConnectFailure &failure);
  // The web origin with the path component "account" appended.
  static QUrl accountURL(const QUrl &webBaseURL);
};

}  // namespace farhand
