// Where a Wayland host keeps the desktop portal's screen-sharing restore token: in the host's
// settings store (the same QSettings file as the other preferences), under
// "fh.screenShareRestoreToken", written and synced at once. The token lets the portal restore the
// user's earlier choice without asking; it is never logged. An empty store answers none.
//
// Main thread; the QSettings must outlive the returned store (AppSettings::settings()).
#pragma once

#include <QSettings>

#include "FarHandCore/Host/PortalRestoreTokenStore.h"

namespace farhand {

inline constexpr const char *screenShareRestoreTokenKey = "fh.screenShareRestoreToken";

platform::PortalRestoreTokenStore screenShareRestoreTokenStore(QSettings &settings);

}  // namespace farhand
