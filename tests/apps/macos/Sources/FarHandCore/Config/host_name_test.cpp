#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "Platform/HostName.h"

namespace {

QString writeFile(const QTemporaryDir &folder, const char *name, const std::string &text) {
  const QString path = folder.filePath(QString::fromLatin1(name));
  std::ofstream(path.toStdString()) << text;
  return path;
}

}  // namespace

TEST(HostName, ReadsPrettyAndStaticNames) {
  QTemporaryDir folder;
  const struct {
    std::string machineInfo;
    std::optional<QString> pretty;
  } cases[] = {
      {"PRETTY_HOSTNAME=\"Ada's Laptop\"\nCHASSIS=laptop\n", "Ada's Laptop"},
      {"CHASSIS=laptop\nPRETTY_HOSTNAME='Büro \"2\"'\n", "Büro \"2\""},
      {"PRETTY_HOSTNAME=Plain\\ Name\n", "Plain Name"},
      {"PRETTY_HOSTNAME=\n", std::nullopt},
      {"CHASSIS=desktop\n", std::nullopt},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(HostName::pretty(writeFile(folder, "machine-info", c.machineInfo)), c.pretty) << c.machineInfo;
  }
  EXPECT_EQ(HostName::pretty(folder.filePath("missing")), std::nullopt);
  EXPECT_EQ(HostName::staticName(writeFile(folder, "hostname", "# set by the installer\nworkstation-7\n")),
            QString("workstation-7"));
  EXPECT_EQ(HostName::staticName(writeFile(folder, "hostname", "\n \n")), std::nullopt);
  EXPECT_EQ(HostName::staticName(folder.filePath("missing")), std::nullopt);
}
