/*
 * Maps each connection status to its pill text and colour tone. Neither switch has a default case,
 * so a compiler that checks enum switches can point out a status added later; the returns after
 * them serve only values outside the enum.
 */
#include "FarHand/Model/ConnectionStatus.h"

namespace farhand {

QString label(ConnectionStatus status) {
  switch (status) {
    case ConnectionStatus::online:
      return QStringLiteral("Online");
    case ConnectionStatus::offline:
      return QStringLiteral("Offline");
    case ConnectionStatus::connecting:
      return QStringLiteral("Connecting\u2026");
    case ConnectionStatus::reconnecting:
      return QStringLiteral("Reconnecting\u2026");
    case ConnectionStatus::sessionActive:
      return QStringLiteral("Session active");
  }
  return {};
}

TolvaneDesign::TolvaneTone tone(ConnectionStatus status) {
  using TolvaneDesign::TolvaneTone;
  switch (status) {
    case ConnectionStatus::online:
      return TolvaneTone::positive;
    case ConnectionStatus::offline:
      return TolvaneTone::neutral;
    // Both waiting states share one tone, so only the label tells them apart.
    case ConnectionStatus::connecting:
    case ConnectionStatus::reconnecting:
      return TolvaneTone::attention;
    case ConnectionStatus::sessionActive:
      return TolvaneTone::accent;
  }
  return TolvaneTone::neutral;
}

}  // namespace farhand
