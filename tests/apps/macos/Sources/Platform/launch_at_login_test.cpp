// Launch at login through the autostart entry, with XDG_CONFIG_HOME in a temporary folder: not
// offered from the build tree, and from an installed bundle an entry that validates and goes away.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <fstream>

#include "Platform/AutostartLaunchAtLogin.h"
#include "Platform/DesktopEntryExec.h"
#include "QtTestLoop.h"

namespace farhand::platform {
namespace {

// Exercises the autostart entry on real files: a small fake bundle is built in a temporary folder,
// its executable is resolved to a bundle location, and switching launch at login on or off then
// writes or removes a .desktop file under the given config folder. The status is checked after the
// file is changed from outside, so it has to come from the disk and not from the last call. The
// quoting of the entry's command line is tested by itself, in both directions.
std::filesystem::path makeBundle(const std::filesystem::path &root, const std::string &folderName) {
  const auto bundle = root / folderName;
  std::filesystem::create_directories(bundle / "Contents");
  std::ofstream(bundle / "tamberlowen") << "#!/bin/sh\n";
  std::ofstream(bundle / "Contents/Info.json")
      << R"({"identifier": "com.quend.tamberlowen", "version": "0.1.0", "build": "7"})";
  return bundle / "tamberlowen";
}

// Two layers of escaping are at work. Quoting puts a backslash before $, a backtick, a double
// quote and a backslash, and the entry's string format then doubles each backslash. So one
// backslash in a path becomes two and then four, and $ ends up behind two. A tab becomes \t in the
// second layer only, and a percent sign is doubled without needing quotes.
TEST(DesktopEntryExec, QuotesAndReadsBack) {
  const struct {
    std::vector<std::string> arguments;
    std::string value;
  } cases[] = {
      {{"/opt/Tamberlowen.app/tamberlowen"}, "/opt/Tamberlowen.app/tamberlowen"},
      {{"/home/a b/Tamberlowen.app/tamberlowen"}, "\"/home/a b/Tamberlowen.app/tamberlowen\""},
      {{"/x/$HOME`\"q\"/t"}, "\"/x/\\\\$HOME\\\\`\\\\\"q\\\\\"/t\""},
      {{"/x/back\\slash"}, "\"/x/back\\\\\\\\slash\""},
      {{"/x/100%"}, "/x/100%%"},
      {{"/x/tab\there"}, "\"/x/tab\\there\""},
      {{""}, "\"\""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.arguments.front());
    EXPECT_EQ(DesktopEntryExec::value(c.arguments), c.value);
    // Reading must undo writing exactly, since an entry is later compared with the running copy.
    EXPECT_EQ(DesktopEntryExec::arguments(c.value), c.arguments);
  }
  // An unclosed quote gives no result at all, not a partial list.
  EXPECT_EQ(DesktopEntryExec::arguments("\"/open"), std::nullopt);
  // A field code such as %u is passed through as an argument of its own.
  EXPECT_EQ(DesktopEntryExec::arguments("/a %u"), (std::vector<std::string>{"/a", "%u"}));
}

TEST(LaunchAtLogin, NotOfferedFromTheBuildTree) {
  QTemporaryDir root;
  const std::filesystem::path folder = root.path().toStdString();
  // An executable outside a bundle, and one in a ".app" folder without our information.
  const auto plain = folder / "build" / "tamberlowen";
  std::filesystem::create_directories(plain.parent_path());
  std::ofstream(plain) << "x";
  // The folder's name alone doesn't make a bundle: Contents/Info.json is absent here.
  const auto unsigned_ = folder / "Other.app" / "tamberlowen";
  std::filesystem::create_directories(unsigned_.parent_path());
  std::ofstream(unsigned_) << "x";
  for (const auto &executable : {plain, unsigned_}) {
    SCOPED_TRACE(executable.string());
    AutostartLaunchAtLogin launch(platform::BundleLocation::forExecutable(executable), folder / "config");
    EXPECT_FALSE(launch.isAvailable());
    EXPECT_FALSE(launch.isEnabled());
    EXPECT_EQ(launch.statusDescription(), "Install Tamberlowen to use this");
    // Refused without an exception: the reason goes to lastError() and no file is created.
    launch.set(true);
    EXPECT_EQ(launch.lastError(),
              "Launch at login needs the installed Tamberlowen app. Install Tamberlowen and open it from there.");
    EXPECT_FALSE(launch.isEnabled());
    EXPECT_FALSE(std::filesystem::exists(launch.entryPath()));
  }
}

TEST(LaunchAtLogin, InstalledBundleWritesAValidEntryAndRemovesIt) {
  const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
  ASSERT_FALSE(validator.isEmpty()) << "desktop-file-validate (package desktop-file-utils) is needed";
  QTemporaryDir root;
  const std::filesystem::path folder = root.path().toStdString();
  // The space in the path forces the quoted form of the command, which the validator then checks
  // too.
  const auto executable = makeBundle(folder / "with space", "Tamberlowen.app");
  AutostartLaunchAtLogin launch(platform::BundleLocation::forExecutable(executable), folder / "config");
  ASSERT_TRUE(launch.isAvailable());
  EXPECT_EQ(launch.statusDescription(), "Off");

  launch.set(true);
  EXPECT_EQ(launch.lastError(), std::nullopt);
  EXPECT_TRUE(launch.isEnabled());
  EXPECT_EQ(launch.statusDescription(), "Enabled");
  // The file name is the identifier from the bundle's Info.json with .desktop added.
  EXPECT_EQ(launch.entryPath(), folder / "config" / "autostart" / "com.quend.tamberlowen.desktop");
  QProcess validate;
  validate.start(validator, {QString::fromStdString(launch.entryPath().string())});
  ASSERT_TRUE(validate.waitForFinished(20000));
  EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString()
                                    << validate.readAllStandardError().toStdString();

  // Changes made by hand show in the status line at once.
  const auto entry = launch.entryPath();
  { std::ofstream(entry, std::ios::app) << "Hidden=true\n"; }
  // Hidden=true means the entry is to be treated as if it didn't exist, so the file is still there
  // but the status is off.
  EXPECT_EQ(launch.statusDescription(), "Off");
  std::filesystem::remove(entry);
  EXPECT_EQ(launch.statusDescription(), "Off");
  // Puts a proper entry back, which the next step overwrites.
  launch.set(true);
  // An entry of another copy does not count.
  const auto other = makeBundle(folder / "elsewhere", "Tamberlowen.app");
  { std::ofstream(entry) << AutostartLaunchAtLogin::entryText(other).toStdString(); }
  // The file has the right name and is well formed, but its command starts the executable under
  // "elsewhere".
  EXPECT_EQ(launch.statusDescription(), "Off");

  // Switching off removes the file even though it names the other copy at this moment.
  launch.set(false);
  EXPECT_EQ(launch.lastError(), std::nullopt);
  EXPECT_FALSE(launch.isEnabled());
  EXPECT_FALSE(std::filesystem::exists(entry));
}

TEST(LaunchAtLogin, WriteFailureBecomesLastError) {
  QTemporaryDir root;
  const std::filesystem::path folder = root.path().toStdString();
  const auto executable = makeBundle(folder, "Tamberlowen.app");
  // The autostart folder's place is taken by a file.
  std::filesystem::create_directories(folder / "config");
  // The folder can't be created where a regular file has the same name, so the write has to fail
  // whatever the user's rights are.
  std::ofstream(folder / "config" / "autostart") << "not a folder";
  AutostartLaunchAtLogin launch(platform::BundleLocation::forExecutable(executable), folder / "config");
  launch.set(true);
  // The failure is reported through lastError() and set() returns normally.
  ASSERT_TRUE(launch.lastError().has_value());
  EXPECT_FALSE(launch.isEnabled());
}

}  // namespace
}  // namespace farhand::platform
