// fh-identity as a user runs it: a separate process over temporary folders, with a session bus
// address that leads nowhere, so any use of the Secret Service would fail the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "FarHandCore/Identity/LeftoverTemporaryFiles.h"
#include "FarHandCore/Identity/SecureFile.h"
#include "QtTestLoop.h"

namespace {

// Runs the fh-identity program as a child process and checks what it prints, how it exits and what
// it leaves on disk. The fixture supplies a temporary root; run() starts the program and splits
// its output into key=value pairs, and open() builds the usual arguments on top of it. Tests
// compare the results of successive runs over one folder, so that folder is the state carried from
// run to run. The last two tests also hold a file lock or a paused writer, and there the order of
// lock, run and release decides the outcome.
struct ToolRun {
  // Stays -1 when the program was ended by a signal, so a crash is not taken for its own exit
  // codes 1 and 2.
  int status = -1;
  std::map<std::string, std::string> values;
  // The keys in printed order, which the sorted map cannot show; a key printed twice would appear
  // twice here but once in the map.
  std::vector<std::string> keys;
  std::string errors;
};

class FhIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    farhand::testing::testApplication();
    // A fatal failure in SetUp keeps the test body from running, so no test builds paths under a
    // root that was not created.
    ASSERT_TRUE(root.isValid());
  }
  // Composes a path and creates nothing; a test that needs the file or folder beforehand makes it
  // itself.
  std::string path(const std::string &name) const { return root.filePath(QString::fromStdString(name)).toStdString(); }

  ToolRun run(const QStringList &arguments) const {
    QProcess process;
    auto environment = QProcessEnvironment::systemEnvironment();
    // Moves the default data location under the root, so a test can plant a system identity folder
    // there or check that none was made.
    environment.insert("XDG_DATA_HOME", QString::fromStdString(path("data")));
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    environment.insert("FH_DEBUG", "0");
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(FH_IDENTITY_PATH), arguments);
    // EXPECT, because gtest's ASSERT macros return without a value and this method has to return a
    // ToolRun.
    EXPECT_TRUE(process.waitForFinished(60'000));
    ToolRun result;
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    std::istringstream lines(process.readAllStandardOutput().toStdString());
    for (std::string line; std::getline(lines, line);) {
      // Splits at the first '=': "a=b=c" gives key "a" and value "b=c". A line without one is
      // dropped, so the usage text would leave the values empty.
      const auto equals = line.find('=');
      if (equals == std::string::npos) continue;
      result.keys.push_back(line.substr(0, equals));
      result.values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    result.errors = process.readAllStandardError().toStdString();
    return result;
  }
  ToolRun open(const std::string &folder, bool reset = false, bool printAccessCode = true) const {
    QStringList arguments{"--folder", QString::fromStdString(folder)};
    if (reset) arguments << "--reset";
    if (printAccessCode) arguments << "--print-access-code";
    return run(arguments);
  }
  // The standard output of a run, whole.
  std::string output(const QStringList &arguments, int *status) const {
    QProcess process;
    process.start(QStringLiteral(FH_IDENTITY_PATH), arguments);
    EXPECT_TRUE(process.waitForFinished(60'000));
    *status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Returned unparsed, since the usage line holds no '=' and run() would drop it.
    return process.readAllStandardOutput().toStdString();
  }

  QTemporaryDir root;
};

TEST_F(FhIdentityTest, CreatesThenReopensThenResetsAnIdentity) {
  const std::string folder = path("alice");
  const ToolRun first = open(folder);
  ASSERT_EQ(first.status, 0) << first.errors;
  EXPECT_EQ(first.keys,
            (std::vector<std::string>{"deviceId", "fingerprint", "keyStorage", "registered", "accessCode"}));
  // Nine digits, the first not zero: 100000000 to 999999999.
  EXPECT_TRUE(std::regex_match(first.values.at("deviceId"), std::regex("[1-9][0-9]{8}")));
  // Five groups of four with a space after each, then a sixth without: 29 characters.
  EXPECT_TRUE(std::regex_match(first.values.at("fingerprint"), std::regex("([0-9A-Z]{4} ){5}[0-9A-Z]{4}")))
      << first.values.at("fingerprint");
  EXPECT_EQ(first.values.at("keyStorage"), "file");
  EXPECT_EQ(first.values.at("registered"), "false");
  EXPECT_TRUE(std::regex_match(first.values.at("accessCode"), std::regex("[0-9A-Z]{4}-[0-9A-Z]{4}-[0-9A-Z]{4}")));

  const ToolRun second = open(folder);
  EXPECT_EQ(second.status, 0) << second.errors;
  // Compares the whole map, access code included, so the second run must have read the stored
  // identity and not made a new one.
  EXPECT_EQ(second.values, first.values);

  const ToolRun reset = open(folder, true);
  EXPECT_EQ(reset.status, 0) << reset.errors;
  EXPECT_NE(reset.values.at("fingerprint"), first.values.at("fingerprint"));
  EXPECT_NE(reset.values.at("accessCode"), first.values.at("accessCode"));
  // Three runs with a folder of their own must not have touched the default location.
  EXPECT_FALSE(std::filesystem::exists(path("data")));
}

TEST_F(FhIdentityTest, DamagedIdentityFileIsReportedAndKept) {
  const std::string folder = path("damaged");
  std::filesystem::create_directory(folder);
  std::ofstream(folder + "/identity.json") << "{not json";
  // Narrowing the mode to the owner leaves the content as the reason for the failure.
  std::filesystem::permissions(folder + "/identity.json",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const ToolRun result = open(folder);
  // Status 1 is an identity that could not be read; a refused folder or a wrong argument ends with
  // 2.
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

constexpr const char *usage = "usage: fh-identity --folder DIR [--reset] [--print-access-code]\n";

TEST_F(FhIdentityTest, RefusesFoldersThatAreNotItsOwn) {
  // run() points XDG_DATA_HOME at "data", so for the program this is the system identity folder.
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
      {{}, usage},
      {{"--folder"}, usage},
      {{"--folder", QString::fromStdString(path("a")), "--wipe"},
       "fh-identity: unknown option --wipe (see fh-identity --help)\n"},
  };
  for (const auto &item : cases) {
    SCOPED_TRACE(item.arguments.join(' ').toStdString());
    const ToolRun result = run(item.arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.errors, item.error);
    EXPECT_TRUE(result.values.empty());
  }
  // The refusals must have no side effects: nothing added to the system folder, and "a" not
  // created although its --folder argument was valid.
  EXPECT_TRUE(std::filesystem::is_empty(path("data/FarHand")));
  EXPECT_FALSE(std::filesystem::exists(path("a")));
  EXPECT_TRUE(std::filesystem::exists(path("notes/todo.txt")));
}

TEST_F(FhIdentityTest, TheAccessCodeIsPrintedOnlyWhenAsked) {
  const std::string folder = path("quiet");
  // The first run creates the identity without showing the code; the second run over the same
  // folder must then print it for the same Device ID.
  const ToolRun quiet = open(folder, false, false);
  ASSERT_EQ(quiet.status, 0) << quiet.errors;
  EXPECT_EQ(quiet.keys, (std::vector<std::string>{"deviceId", "fingerprint", "keyStorage", "registered"}));
  const ToolRun asked = open(folder);
  ASSERT_EQ(asked.status, 0) << asked.errors;
  EXPECT_EQ(asked.keys.back(), "accessCode");
  EXPECT_EQ(asked.values.at("deviceId"), quiet.values.at("deviceId"));
}

TEST_F(FhIdentityTest, HelpPrintsTheUsage) {
  // The second case asks for help after a complete --folder argument. Its "x" is relative to the
  // test's working folder, which the child inherits, so the check below looks for it there.
  for (const QStringList &arguments : {QStringList{"--help"}, QStringList{"--folder", "x", "-h"}}) {
    int status = -1;
    EXPECT_EQ(output(arguments, &status), usage);
    EXPECT_EQ(status, 0);
  }
  EXPECT_FALSE(std::filesystem::exists("x"));
}

// A write killed before its rename leaves its temporary file: the folder stays usable (opening and
// resetting), a stale leftover is swept, one whose writer still holds its lock is left to that
// write, and anything else still refuses the folder.
TEST_F(FhIdentityTest, LeftoversOfAnInterruptedWriteDoNotLockTheFolder) {
  const std::string folder = path("crashed");
  const ToolRun first = open(folder);
  ASSERT_EQ(first.status, 0) << first.errors;
  const auto leftover = [&](const std::string &name, std::filesystem::perms perms, std::chrono::seconds age) {
    const std::string file = folder + "/" + name;
    std::ofstream(file) << "{\"half\":";
    std::filesystem::permissions(file, perms);
    // Backdated after the write, because writing would set the time to now; the temporary stream
    // is already closed by then.
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - age);
    return file;
  };
  using std::filesystem::perms;
  const auto ownerOnly = perms::owner_read | perms::owner_write;
  const std::string uuid = "0F8FAD5B-D9CB-469F-A165-70867728950E";
  const std::string fresh = leftover(".identity.json.tmp-" + uuid, ownerOnly, std::chrono::seconds(0));
  // Its writer still runs: it holds the lock on the file.
  const int writer = ::open(fresh.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  // The lock lasts until the descriptor is closed at the end of the test, and O_CLOEXEC keeps the
  // programs started meanwhile from inheriting it.
  ASSERT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);
  const std::string old = leftover(".identity.json.tmp-1F8FAD5B-D9CB-469F-A165-70867728950E", ownerOnly,
                                   std::chrono::seconds(120));
  // A record write killed half-way leaves the access code in its temporary file.
  const std::string oldCode =
      leftover(".access-code.json.tmp-5F8FAD5B-D9CB-469F-A165-70867728950E", ownerOnly, std::chrono::seconds(120));

  const ToolRun reopened = open(folder);
  EXPECT_EQ(reopened.status, 0) << reopened.errors;
  EXPECT_EQ(reopened.values, first.values);
  EXPECT_TRUE(std::filesystem::exists(fresh));
  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_FALSE(std::filesystem::exists(oldCode));

  const ToolRun reset = open(folder, true);
  EXPECT_EQ(reset.status, 0) << reset.errors;
  EXPECT_NE(reset.values.at("deviceId"), "");
  EXPECT_NE(reset.values.at("fingerprint"), first.values.at("fingerprint"));
  // Must survive the reset too, and it is the target of the symbolic link made below.
  EXPECT_TRUE(std::filesystem::exists(fresh));

  // Not ours: another name, readable by others, not a regular file, a link.
  const struct {
    std::string name;
    std::function<void(const std::string &)> make;
  } foreign[] = {
      {".notes.txt.tmp-" + uuid,
       [&](const std::string &name) { leftover(name, ownerOnly, std::chrono::seconds(120)); }},
      {".identity.json.tmp-2F8FAD5B-D9CB-469F-A165-70867728950E",
       [&](const std::string &name) { leftover(name, ownerOnly | perms::group_read, std::chrono::seconds(120)); }},
      {".identity.json.tmp-3F8FAD5B-D9CB-469F-A165-70867728950E",
       [&](const std::string &name) { std::filesystem::create_directory(folder + "/" + name); }},
      {".identity.json.tmp-4F8FAD5B-D9CB-469F-A165-70867728950E",
       [&](const std::string &name) { std::filesystem::create_symlink(fresh, folder + "/" + name); }},
  };
  // One foreign entry at a time, removed before the next, so the refusal can be matched against
  // that entry's name.
  for (const auto &item : foreign) {
    SCOPED_TRACE(item.name);
    item.make(item.name);
    const ToolRun refused = open(folder);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.errors, "fh-identity: " + folder + " holds " + item.name + ", which is not an identity file\n");
    // symlink_status looks at the link itself and not at the file it points to.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(folder + "/" + item.name)));
    std::filesystem::remove(folder + "/" + item.name);
  }
  // With the foreign entries gone the folder opens again, and the refused runs have not changed
  // the identity.
  EXPECT_EQ(open(folder).values, reset.values);
  ::close(writer);
}

// A process killed while it writes the access code leaves the code in a temporary file; the very
// next run removes it, while a run during the write leaves the write alone.
TEST_F(FhIdentityTest, AKilledWritersTemporaryFileGoesWithTheNextRun) {
  const std::string folder = path("killed");
  const ToolRun first = open(folder);
  ASSERT_EQ(first.status, 0) << first.errors;

  int ready[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  // The child is a copy of the test process, so it leaves through _exit: a normal return would go
  // on running tests and remove the temporary root.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The writer, stopped between its complete temporary file and the rename.
    try {
      // The callback does not return, so the rename is not reached and the temporary file stays
      // until the child is killed.
      SecureFile::writeAtomically(std::string_view("{\"half-written\":\"code\"}"), folder + "/access-code.json", [&] {
        const char byte = 1;
        if (::write(ready[1], &byte, 1) != 1) ::_exit(3);
        for (;;) ::pause();
      });
    } catch (...) {
    }
    ::_exit(2);
  }
  ::close(ready[1]);
  // The parent's write end is closed by now, so a child that ends early gives end of file: poll
  // returns 1, read returns 0, and the test need not wait the full 30 s.
  pollfd waiting{.fd = ready[0], .events = POLLIN, .revents = 0};
  char byte = 0;
  const bool writing = ::poll(&waiting, 1, 30'000) == 1 && ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  const auto stopWriter = [&] {
    ::kill(child, SIGKILL);
    int status = 0;
    // Reaping the child makes sure it is gone, its descriptors closed, before the next run. A
    // child that had already ended with 2 or 3 makes this false.
    return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  };
  if (!writing) {
    // FAIL returns from the test, so a child still paused has to be ended first.
    stopWriter();
    FAIL() << "the writer never reached its rename";
  }
  std::vector<std::string> temporary;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) {
    const auto name = entry.path().filename().string();
    if (LeftoverTemporaryFiles::isSecureFileTemporary(name)) temporary.push_back(name);
  }
  // Fatal, because front() below needs an element.
  ASSERT_EQ(temporary.size(), 1u);
  const std::string leftover = folder + "/" + temporary.front();
  EXPECT_TRUE(SecureFile::isTemporaryName(temporary.front(), "access-code.json")) << temporary.front();

  // The writer is still paused here, so its file must be left alone.
  const ToolRun during = open(folder);
  EXPECT_EQ(during.status, 0) << during.errors;
  EXPECT_TRUE(std::filesystem::exists(leftover));

  ASSERT_TRUE(stopWriter());
  const ToolRun after = open(folder);
  EXPECT_EQ(after.status, 0) << after.errors;
  // The killed write did not reach its rename, so the earlier access code is still the stored one.
  EXPECT_EQ(after.values, first.values);
  EXPECT_FALSE(std::filesystem::exists(leftover));
}

}  // namespace
