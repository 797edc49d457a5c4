// fh-identity as a user runs it: a separate process over temporary folders, with a session bus
// address that leads nowhere, so any use of the Secret Service would fail the run.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "QtTestLoop.h"

namespace {

struct ToolRun {
  int status = -1;
  std::map<std::string, std::string> values;
  std::vector<std::string> keys;
  std::string errors;
};

class FhIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    farhand::testing::testApplication();
    ASSERT_TRUE(root.isValid());
  }
  std::string path(const std::string &name) const { return root.filePath(QString::fromStdString(name)).toStdString(); }

  ToolRun run(const QStringList &arguments) const {
    QProcess process;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", QString::fromStdString(path("data")));
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    environment.insert("FH_DEBUG", "0");
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(FH_IDENTITY_PATH), arguments);
    EXPECT_TRUE(process.waitForFinished(60'000));
    ToolRun result;
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    std::istringstream lines(process.readAllStandardOutput().toStdString());
    for (std::string line; std::getline(lines, line);) {
      const auto equals = line.find('=');
      if (equals == std::string::npos) continue;
      result.keys.push_back(line.substr(0, equals));
      result.values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    result.errors = process.readAllStandardError().toStdString();
    return result;
  }
  ToolRun open(const std::string &folder, bool reset = false) const {
    QStringList arguments{"--folder", QString::fromStdString(folder)};
    if (reset) arguments << "--reset";
    return run(arguments);
  }

  QTemporaryDir root;
};

TEST_F(FhIdentityTest, CreatesThenReopensThenResetsAnIdentity) {
  const std::string folder = path("alice");
  const ToolRun first = open(folder);
  ASSERT_EQ(first.status, 0) << first.errors;
  EXPECT_EQ(first.keys,
            (std::vector<std::string>{"deviceId", "fingerprint", "keyStorage", "registered", "accessCode"}));
  EXPECT_TRUE(std::regex_match(first.values.at("deviceId"), std::regex("[1-9][0-9]{8}")));
  EXPECT_TRUE(std::regex_match(first.values.at("fingerprint"), std::regex("([0-9A-Z]{4} ){5}[0-9A-Z]{4}")))
      << first.values.at("fingerprint");
  EXPECT_EQ(first.values.at("keyStorage"), "file");
  EXPECT_EQ(first.values.at("registered"), "false");
  EXPECT_TRUE(std::regex_match(first.values.at("accessCode"), std::regex("[0-9A-Z]{4}-[0-9A-Z]{4}-[0-9A-Z]{4}")));

  const ToolRun second = open(folder);
  EXPECT_EQ(second.status, 0) << second.errors;
  EXPECT_EQ(second.values, first.values);

  const ToolRun reset = open(folder, true);
  EXPECT_EQ(reset.status, 0) << reset.errors;
  EXPECT_NE(reset.values.at("fingerprint"), first.values.at("fingerprint"));
  EXPECT_NE(reset.values.at("accessCode"), first.values.at("accessCode"));
  EXPECT_FALSE(std::filesystem::exists(path("data")));
}

TEST_F(FhIdentityTest, DamagedIdentityFileIsReportedAndKept) {
  const std::string folder = path("damaged");
  std::filesystem::create_directory(folder);
  std::ofstream(folder + "/identity.json") << "{not json";
  std::filesystem::permissions(folder + "/identity.json",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const ToolRun result = open(folder);
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.values.empty());
  EXPECT_EQ(result.errors, "The identity file at " + folder +
                               "/identity.json is damaged and could not be read (not valid JSON). It has NOT been "
                               "replaced: doing so would change this computer's Device ID and access code, and any computer "
                               "that has saved them would stop connecting. Restore the file from a backup, or choose "
                               "Reset Identity to deliberately start over.\n");
  std::ifstream kept(folder + "/identity.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "{not json");
}

TEST_F(FhIdentityTest, RefusesFoldersThatAreNotItsOwn) {
  std::filesystem::create_directories(path("data/FarHand"));
  std::filesystem::create_directory(path("notes"));
  std::ofstream(path("notes/todo.txt")) << "keep me";
  std::ofstream(path("plain-file")) << "x";
  const struct {
    QStringList arguments;
    std::string error;
  } cases[] = {
      {{"--folder", QString::fromStdString(path("data/FarHand"))},
       "fh-identity: " + path("data/FarHand") + " is the system identity folder; use a folder of your own\n"},
      {{"--folder", QString::fromStdString(path("notes"))},
       "fh-identity: " + path("notes") + " holds todo.txt, which is not an identity file\n"},
      {{"--folder", QString::fromStdString(path("plain-file"))},
       "fh-identity: " + path("plain-file") + " is not a folder\n"},
      {{}, "usage: fh-identity --folder DIR [--reset]\n"},
      {{"--folder"}, "usage: fh-identity --folder DIR [--reset]\n"},
      {{"--folder", QString::fromStdString(path("a")), "--wipe"}, "usage: fh-identity --folder DIR [--reset]\n"},
  };
  for (const auto &item : cases) {
    SCOPED_TRACE(item.arguments.join(' ').toStdString());
    const ToolRun result = run(item.arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.errors, item.error);
    EXPECT_TRUE(result.values.empty());
  }
  EXPECT_TRUE(std::filesystem::is_empty(path("data/FarHand")));
  EXPECT_FALSE(std::filesystem::exists(path("a")));
  EXPECT_TRUE(std::filesystem::exists(path("notes/todo.txt")));
}

}  // namespace
