/*
 * Picks by precedence: a pending consent request wins even while a session is active.
 */
#include "FarHand/Entry/MenuBarSymbol.h"

namespace farhand {

QString MenuBarSymbol::name(bool consentPending, bool sessionActive) {
  if (consentPending) return QStringLiteral("hand.raised.fill");
  if (sessionActive) return QStringLiteral("display.and.arrow.down");
  return QStringLiteral("display");
}

}  // namespace farhand
