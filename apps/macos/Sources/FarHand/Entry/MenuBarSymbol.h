// The tray item's symbol: a raised hand while a consent request waits, a screen with an arrow while
// a session is active, a plain screen otherwise. Pure; any thread.
#pragma once

#include <QString>

namespace farhand {

class MenuBarSymbol {
 public:
  static QString name(bool consentPending, bool sessionActive);
};

}  // namespace farhand
