/*
 * Checks that a restore token saved through the store comes back from it, stands in the INI file
 * under its key for a second QSettings object, and that stored text which is not a token loads as
 * nothing.
 */
#include "FarHandCore/Settings/ScreenShareRestoreToken.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace farhand {
namespace {

TEST(ScreenShareRestoreTokenTest, KeepsThePortalsTokenInTheSettingsFileAndIgnoresForeignValues) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath(QStringLiteral("settings.ini"));
  {
    QSettings settings(path, QSettings::IniFormat);
    const auto store = screenShareRestoreTokenStore(settings);
    EXPECT_FALSE(store.load());
    store.save("0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ(store.load(), std::optional<std::string>("0f8fad5b-d9cb-469f-a165-70867728950e"));
  }
  {
    // Written at once: another reader of the file sees it.
    QSettings settings(path, QSettings::IniFormat);
    EXPECT_EQ(settings.value(QLatin1String(screenShareRestoreTokenKey)).toString(),
              QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    // Writes around the store's save, as a hand-edited file would, so load itself has to judge the
    // text it finds.
    settings.setValue(QLatin1String(screenShareRestoreTokenKey), QStringLiteral("not a token"));
    EXPECT_FALSE(screenShareRestoreTokenStore(settings).load());
  }
}

}  // namespace
}  // namespace farhand
