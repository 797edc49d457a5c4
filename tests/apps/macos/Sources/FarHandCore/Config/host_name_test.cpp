/*
 * Follows the names a computer can be labelled with, from their sources to the final choice. The
 * pretty and static names are parsed from files whose paths are passed in, so the tests write
 * their own in a temporary folder. The kernel's name is filtered for placeholders, and
 * deviceLabelFrom then picks among the three as plain values, without touching the system.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <fstream>

#include "FarHandCore/Config/FHConfig.h"
#include "FarHandCore/Config/HostName.h"

namespace {

// Overwrites an earlier file of the same name, so the cases can share one folder. The stream is a
// temporary, closed and flushed at the end of its statement, so the text is on disk before a
// reader gets the path.
QString writeFile(const QTemporaryDir &folder, const char *name, const std::string &text) {
  const QString path = folder.filePath(QString::fromLatin1(name));
  std::ofstream(path.toStdString()) << text;
  return path;
}

}  // namespace

TEST(HostName, ReadsPrettyAndStaticNames) {
  QTemporaryDir folder;
  // Quotes around a value are removed, while quotes of the other kind inside it stay; a backslash
  // before a space gives the space. An empty value counts as no name.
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

TEST(HostName, KernelNameNamesAMachineOrNothing) {
  const struct {
    QString raw;
    std::optional<QString> name;
  } cases[] = {
      {"workstation-7", QString("workstation-7")},
      {" build-host \n", QString("build-host")},
      {"", std::nullopt},
      {"(none)", std::nullopt},
      {"localhost", std::nullopt},
      {"LOCALHOST", std::nullopt},
  };
  for (const auto &c : cases) EXPECT_EQ(HostName::meaningfulKernelName(c.raw), c.name) << c.raw.toStdString();
  // This machine's kernel name, when it has a meaningful one, is what gethostname() reports.
  char buffer[256] = {};
  // One byte less than the buffer is offered, so the last zero byte ends the name even if
  // gethostname cuts it short.
  ASSERT_EQ(::gethostname(buffer, sizeof buffer - 1), 0);
  // Both sides go through the same filter, so a machine called localhost passes with no name on
  // either side.
  EXPECT_EQ(HostName::kernelName(), HostName::meaningfulKernelName(QString::fromUtf8(buffer)));
}

// The device label is the first name the system gives: pretty, static, then the kernel's; only
// with none of them does it fall back, to a name that is true on this platform.
TEST(FHConfig, DeviceLabelFallsBackThroughTheKernelName) {
  const std::optional<QString> none;
  const struct {
    std::optional<QString> pretty, staticName, kernel;
    QString label;
  } cases[] = {
      {QString("Ada's Laptop"), QString("ada-laptop"), QString("ada-kernel"), "Ada's Laptop"},
      {none, QString("ada-laptop"), QString("ada-kernel"), "ada-laptop"},
      {none, none, QString("ada-kernel"), "ada-kernel"},
      {none, none, none, "Linux computer"},
      {QString(""), QString(""), QString(""), "Linux computer"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(FHConfig::deviceLabelFrom(c.pretty, c.staticName, c.kernel), c.label) << c.label.toStdString();
  }
}
