#include "FarHandCore/Settings/ScreenShareRestoreToken.h"

#include <QUuid>

namespace farhand {

platform::PortalRestoreTokenStore screenShareRestoreTokenStore(QSettings &settings) {
  QSettings *store = &settings;
  return {
      [store]() -> std::optional<std::string> {
        const QString token = store->value(QLatin1String(screenShareRestoreTokenKey)).toString();
        // The portal's tokens are UUIDs; anything else was not written by us and is ignored.
        if (QUuid::fromString(token).isNull()) return std::nullopt;
        return token.toStdString();
      },
      [store](const std::string &token) {
        store->setValue(QLatin1String(screenShareRestoreTokenKey), QString::fromStdString(token));
        store->sync();
      },
  };
}

}  // namespace farhand
