// Self-update of an installed application, end to end, on a private Xvfb display and session bus.
//
// Each case installs version 1.0 (build 100) with scripts/install.sh into a temporary prefix: a
// Tamberlowen.app holding the development application (it writes the widget tree the test aims
// with), stamped and signed by fh-release with throwaway publisher and notary keys made here. The
// application runs from there against the loopback test service, whose release feed announces 2.0
// (build 101), signed the same way (for the refusals: its archive altered after the digest was
// announced, or signed by another publisher); the archive comes from an HTTPS
// archive server whose certificate authority the application trusts only because /etc/ssl/certs
// is bind-mounted over in its own mount namespace (unshare -m). The application trusts the
// throwaway keys through its TOLVANE_DEV_UPDATE_KEYS switch, which only the development program
// reads. The test clicks like a user: the window's menu button opens the panel, "Check for
// Updates…", then "Restart to Update" in the banner.
//
// This process is a child subreaper: the relaunched application, orphaned when the old one quits,
// becomes its child, so the test can find, stop and reap it.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "AppProcess.h"
#include "ArchiveServer.h"
#include "FarHandCore/Update/CodeSignatureStatus.h"
#include "FarHandCore/Update/ReleaseTrack.h"
#include "FarHandCore/Update/UpdateChecker.h"
#include "FarHandCore/Update/UpdateRefusal.h"
#include "FarHandCore/Update/UpdateStatus.h"
#include "ReleaseFeed.h"
#include "TestCertificateAuthority.h"
#include "TestService.h"

namespace farhand {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::AppHome;
using testing::runTool;
using testing::runUntil;

const QString developmentApplication = QStringLiteral(TAMBERLOWEN_DEV_PATH);
const QString releaseTool = QStringLiteral(FH_RELEASE_PATH);
const fs::path sourceFolder = TAMBERLOWEN_SOURCE_DIR;

QString qtPath(const fs::path &path) { return QString::fromStdString(path.string()); }

std::string readText(const fs::path &file) {
  std::ifstream stream(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// An Ed25519 key pair in a PEM file, and its public half in hexadecimal.
struct KeyFile {
  fs::path pem;
  std::string publicHex;
};

// The entries of a folder, by name.
std::vector<std::string> entries(const fs::path &folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto &entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The process whose executable is `program`, other than `except`; 0 when there is none.
pid_t processRunning(const fs::path &program, pid_t except) {
  std::error_code error;
  for (const auto &entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid == except) continue;
    std::error_code unreadable;
    if (fs::read_symlink(entry.path() / "exe", unreadable) == program) return pid;
  }
  return 0;
}

class SelfUpdateEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::testApplication();
    ASSERT_FALSE(qgetenv("DISPLAY").isEmpty()) << "runs under with-xvfb.sh";
    ASSERT_EQ(::geteuid(), 0u) << "the private mount namespace needs root";
    ::umask(022);
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    ASSERT_TRUE(root_.isValid());
    ASSERT_TRUE(service_.listen());
    authority_ = std::make_unique<testing::TestCertificateAuthority>(work() / "authority");
    archives_ = std::make_unique<testservice::ArchiveServer>(authority_->certificate, authority_->key);
    ASSERT_TRUE(archives_->isListening());
    publisher_ = makeKey("publisher");
    notary_ = makeKey("notary");
    ASSERT_FALSE(HasFailure());
    // The controller screen, so the banner has its place without a host session.
    writeFile(fs::path(home_.path("config").toStdString()) / "FarHand/FarHand.ini", "[General]\nfh.role=controller\n");
  }

  void TearDown() override {
    if (app_) {
      app_->terminate();
      if (!app_->waitForFinished(5000)) {
        app_->kill();
        app_->waitForFinished(5000);
      }
    }
    if (relaunched_ > 0) stop(relaunched_);
    // Whatever else runs from the prefix (a relaunch the test did not get to see) is this
    // process's child by now: stopped and reaped too.
    for (int round = 0; round < 5; ++round) {
      const pid_t left = processRunning(installed() / "tamberlowen", 0);
      if (left == 0) break;
      stop(left);
    }
    if (HasFailure()) {
      std::cerr << "--- application log\n" << readText(logFile()) << "--- visible widgets\n";
      for (const auto &widget : widgets())
        if (widget.value("visible", false))
          std::cerr << widget.value("objectName", "") << " [" << widget.value("accessibleName", "") << "] "
                    << widget.value("x", 0) << "," << widget.value("y", 0) << "\n";
    }
  }

  fs::path work() const { return root_.path().toStdString(); }
  fs::path prefix() const { return work() / "prefix"; }
  fs::path installed() const { return prefix() / "lib/tamberlowen/Tamberlowen.app"; }
  fs::path logFile() const { return work() / "application.log"; }
  fs::path workRoot() const { return fs::path(home_.path("data").toStdString()) / "com.quend.tamberlowen/Updates"; }

  static void writeFile(const fs::path &file, const std::string &text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  }

  KeyFile makeKey(const std::string &name) {
    KeyFile key{work() / "keys" / (name + ".pem"), {}};
    fs::create_directories(key.pem.parent_path());
    const auto made = runTool("openssl", {"genpkey", "-algorithm", "ed25519", "-out", qtPath(key.pem)});
    EXPECT_EQ(made.exitCode, 0) << made.error;
    const auto shown = runTool(releaseTool, {"public-key", qtPath(key.pem)});
    EXPECT_EQ(shown.exitCode, 0) << shown.error;
    key.publicHex = QString::fromStdString(shown.output).trimmed().toStdString();
    return key;
  }

  // Tamberlowen.app in `folder` as the build assembles it, holding the development program
  // (without its debugging information), then stamped with the version and build, signed by
  // `publisher` and the notary, and packed: the release record as the feed serves it.
  nlohmann::json release(const fs::path &folder, const std::string &version, const std::string &build,
                         const KeyFile &publisher) {
    const fs::path app = folder / "Tamberlowen.app";
    fs::create_directories(app / "Contents/Resources");
    fs::copy_file(developmentApplication.toStdString(), app / "tamberlowen");
    fs::permissions(app / "tamberlowen", fs::perms(0755));
    const auto stripped = runTool("strip", {"--strip-debug", qtPath(app / "tamberlowen")}, 60s);
    EXPECT_EQ(stripped.exitCode, 0) << stripped.error;
    writeFile(app / "Contents/Info.json",
              nlohmann::json{{"identifier", "com.quend.tamberlowen"}, {"version", "0.0"}, {"build", "1"}}.dump());
    fs::copy_file(sourceFolder / "apps/macos/Resources/com.quend.tamberlowen.svg",
                  app / "Contents/Resources/com.quend.tamberlowen.svg");
    const std::string archive = "Tamberlowen-" + version + "-" + build + ".tar.zst";
    const auto made = runTool(releaseTool,
                              {"release", "--app", qtPath(app), "--version", QString::fromStdString(version), "--build",
                               QString::fromStdString(build), "--publisher", qtPath(publisher.pem), "--notary",
                               qtPath(notary_.pem), "--url", QString::fromStdString(archives_->origin() + "/" + archive),
                               "--out", qtPath(folder / "out")},
                              120s);
    EXPECT_EQ(made.exitCode, 0) << made.error;
    auto record = nlohmann::json::parse(readText(folder / "out/release.json"), nullptr, false);
    EXPECT_TRUE(record.is_object());
    // The tool names the archive after the version; the server serves it under the URL's name.
    for (const auto &entry : fs::directory_iterator(folder / "out"))
      if (entry.path().extension() == ".zst") archives_->serve(archive, entry.path());
    return record;
  }

  // Version 1.0 (build 100), signed, installed by scripts/install.sh into the prefix.
  void installVersionOne() {
    release(work() / "one", "1.0", "100", publisher_);
    auto environment = home_.environment(service_.port());
    environment.insert("TAMBERLOWEN_BUNDLE", qtPath(work() / "one/Tamberlowen.app"));
    const auto installedNow =
        runTool("bash", {qtPath(sourceFolder / "scripts/install.sh"), qtPath(prefix())}, 60s, environment);
    ASSERT_EQ(installedNow.exitCode, 0) << installedNow.error;
    ASSERT_TRUE(fs::is_regular_file(installed() / "tamberlowen"));
  }

  void announce(const nlohmann::json &record) {
    const ReleaseTrack track = UpdateChecker::linuxTrack();
    service_.releases().setRelease(track.platform, track.arch, track.channel, record);
  }

  // Starts the installed program in a mount namespace of its own in which /etc/ssl/certs holds only
  // the test authority; its log (both its own and the relaunched program's) goes to one file.
  void startInstalled() {
    auto environment = home_.environment(service_.port());
    environment.insert("TOLVANE_DEV_UPDATE_KEYS", QString::fromStdString(publisher_.publicHex + ":" + notary_.publicHex));
    environment.insert("TZ", middayZone());
    app_ = std::make_unique<QProcess>();
    app_->setProcessEnvironment(environment);
    app_->setStandardOutputFile(QProcess::nullDevice());
    app_->setStandardErrorFile(qtPath(logFile()), QIODevice::Append);
    app_->start("unshare", {"--mount", "--propagation", "private", "sh", "-c",
                            "mount --bind \"$1\" /etc/ssl/certs && exec \"$2\"", "sh", qtPath(authority_->trustFolder()),
                            qtPath(installed() / "tamberlowen")});
    ASSERT_TRUE(app_->waitForStarted(5000));
    ASSERT_TRUE(awaitLog("app: Tamberlowen 1.0 (build 100) from the installed bundle " + installed().string()))
        << "version 1.0 did not start from the prefix";
  }

  // A time zone in which it is about noon now, far from the quiet hours in which a staged update
  // installs unattended (automatic installation is on by default): what the test does next decides
  // when the update is installed, not the time of day the test runs at.
  static QString middayZone() {
    const int hour = QDateTime::currentDateTimeUtc().time().hour();
    int offset = (12 - hour + 24) % 24;
    if (offset > 12) offset -= 24;
    // The Etc zones count the other way: Etc/GMT-5 is five hours ahead of UTC.
    if (offset == 0) return QStringLiteral("Etc/GMT");
    return QStringLiteral("Etc/GMT%1%2").arg(offset > 0 ? QLatin1Char('-') : QLatin1Char('+')).arg(std::abs(offset));
  }

  // Stages 2.0 through the panel's "Check for Updates…", up to the banner's "Restart to Update".
  void stageVersionTwo() {
    checkForUpdates();
    ASSERT_TRUE(awaitWidget("restartToUpdateButton", enabled, 120s)) << "the update was not staged";
    EXPECT_TRUE(awaitLog("update: 2.0 (101) verified and staged"));
  }

  bool awaitLog(const std::string &text, std::chrono::milliseconds patience = 30s) {
    return runUntil([&] { return readText(logFile()).find(text) != std::string::npos; }, patience);
  }

  nlohmann::json widgets() const {
    const auto document = nlohmann::json::parse(readText(home_.treeFile().toStdString()), nullptr, false);
    if (document.is_discarded() || !document.contains("widgets")) return nlohmann::json::array();
    return document["widgets"];
  }
  std::optional<nlohmann::json> visibleWidget(const std::string &name) const {
    for (const auto &widget : widgets())
      if (widget.value("objectName", "") == name && widget.value("visible", false)) return widget;
    return std::nullopt;
  }
  // A visible widget that `holds`, waited for; a widget to click waits to have held its place for
  // `steady` too (awaitSteady).
  std::optional<nlohmann::json> awaitWidget(const std::string &name,
                                            const std::function<bool(const nlohmann::json &)> &holds,
                                            std::chrono::milliseconds patience = 30s,
                                            std::chrono::milliseconds steady = 0ms) {
    return testing::awaitSteady([&] { return visibleWidget(name); }, holds, patience, steady);
  }
  static bool enabled(const nlohmann::json &widget) { return widget.value("enabled", false); }
  // How long a widget holds its place before the pointer is aimed at it.
  static constexpr std::chrono::milliseconds clickable{700};

  static void click(const nlohmann::json &widget) {
    const int x = widget["x"].get<int>() + widget["width"].get<int>() / 2;
    const int y = widget["y"].get<int>() + widget["height"].get<int>() / 2;
    const auto result = runTool("xdotool", {"mousemove", QString::number(x), QString::number(y), "click", "1"});
    ASSERT_EQ(result.exitCode, 0) << result.error;
  }

  // Opens the panel from the window's menu button (no tray on a bare display) and clicks
  // "Check for Updates…". The application checks on its own soon after it starts, and the action
  // is disabled while a check runs: download and verification of the archive can take many seconds
  // on a busy or sanitized build, so the wait for the action is as long as the wait for a note.
  // A sanitized build on a heavily loaded machine has been seen to show no panel after the press
  // (in a run where the first check ended meanwhile): the button is pressed again, up to three
  // times, until the panel shows; this test is about the update, the panel has tests of its own.
  void checkForUpdates() {
    bool panelShown = false;
    for (int press = 0; press < 3 && !panelShown; ++press) {
      const auto button = awaitWidget("menuBarPanelButton", enabled, 30s, clickable);
      ASSERT_TRUE(button) << "no menu button in the window";
      click(*button);
      panelShown = awaitWidget("menuBarPanel", [](const nlohmann::json &) { return true; }, 15s).has_value();
    }
    ASSERT_TRUE(panelShown) << "the panel did not open from the menu button";
    const auto action = awaitWidget("checkForUpdatesAction", enabled, 90s, clickable);
    ASSERT_TRUE(action) << "the panel did not open with an enabled \"Check for Updates…\"; panel "
                        << visibleWidget("menuBarPanel").value_or(nlohmann::json()).dump() << ", action "
                        << visibleWidget("checkForUpdatesAction").value_or(nlohmann::json()).dump();
    click(*action);
  }

  // Waits for the panel's note to read `sentence`.
  void expectNote(const std::string &sentence, std::chrono::milliseconds patience = 90s) {
    const auto note = awaitWidget(
        "checkForUpdatesNote", [&](const nlohmann::json &w) { return w.value("accessibleName", "") == sentence; },
        patience);
    ASSERT_TRUE(note) << "the note never read: " << sentence << "\nlast: "
                      << visibleWidget("checkForUpdatesNote").value_or(nlohmann::json()).dump();
  }

  // What the prefix's bundle folder holds: the bundle and install.sh's record of what it made.
  static std::vector<std::string> installedEntries() { return {"Tamberlowen.app", "install-record"}; }

  // After a refusal: version 1.0 still runs from the prefix, unchanged, and nothing is left over.
  void expectVersionOneKept() {
    ASSERT_TRUE(app_->state() != QProcess::NotRunning) << "version 1.0 stopped";
    EXPECT_EQ(processRunning(installed() / "tamberlowen", 0), static_cast<pid_t>(app_->processId()));
    const auto info = nlohmann::json::parse(readText(installed() / "Contents/Info.json"), nullptr, false);
    EXPECT_EQ(info.value("build", ""), "100");
    EXPECT_EQ(entries(installed().parent_path()), installedEntries());
    EXPECT_TRUE(entries(workRoot()).empty()) << "left in the work root: " << ::testing::PrintToString(entries(workRoot()));
    EXPECT_TRUE(visibleWidget("restartToUpdateButton") == std::nullopt) << "a refused update is offered";
  }

  // Ends a process this test became the parent of, and reaps it.
  static void stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    const bool ended = runUntil([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, 5s);
    if (!ended) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  QTemporaryDir root_;
  AppHome home_;
  testservice::TestService service_;
  std::unique_ptr<testing::TestCertificateAuthority> authority_;
  std::unique_ptr<testservice::ArchiveServer> archives_;
  KeyFile publisher_;
  KeyFile notary_;
  std::unique_ptr<QProcess> app_;
  pid_t relaunched_ = 0;
};

TEST_F(SelfUpdateEndToEnd, InstallsTheAnnouncedReleaseAndRestartsIntoIt) {
  installVersionOne();
  announce(release(work() / "two", "2.0", "101", publisher_));
  startInstalled();
  checkForUpdates();
  const auto restart = awaitWidget("restartToUpdateButton", enabled, 120s);
  ASSERT_TRUE(restart) << "the update was not staged";
  EXPECT_TRUE(awaitLog("update: 2.0 (101) verified and staged"));
  // The panel is a popup: Escape closes it before the click on the window's banner.
  runTool("xdotool", {"key", "Escape"});
  ASSERT_TRUE(runUntil([&] { return !visibleWidget("menuBarPanel"); }, 10s)) << "the panel did not close";
  const auto restartNow = awaitWidget("restartToUpdateButton", enabled, 30s, clickable);
  ASSERT_TRUE(restartNow) << "the banner's button did not hold still";
  click(*restartNow);
  const pid_t old = static_cast<pid_t>(app_->processId());

  // The loop keeps turning meanwhile: the service and the archive server live in this process.
  ASSERT_TRUE(runUntil([&] { return app_->state() == QProcess::NotRunning; }, 60s)) << "version 1.0 did not quit";
  EXPECT_EQ(app_->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(app_->exitCode(), 0);
  ASSERT_TRUE(runUntil([&] { return (relaunched_ = processRunning(installed() / "tamberlowen", old)) != 0; }, 30s))
      << "no new process runs from " << installed();
  EXPECT_TRUE(awaitLog("update: installed 2.0"));
  EXPECT_TRUE(awaitLog("app: Tamberlowen 2.0 (build 101) from the installed bundle " + installed().string()))
      << "the new process did not start as build 101";
  EXPECT_NE(::kill(old, 0), 0) << "version 1.0 still runs";
  const auto info = nlohmann::json::parse(readText(installed() / "Contents/Info.json"), nullptr, false);
  EXPECT_EQ(info.value("build", ""), "101");
  EXPECT_EQ(entries(installed().parent_path()), installedEntries());
  EXPECT_TRUE(entries(workRoot()).empty()) << "left in the work root: " << ::testing::PrintToString(entries(workRoot()));
  // The new program is the single instance and shows its window.
  EXPECT_TRUE(awaitWidget("menuBarPanelButton", enabled));
}

// Quitting with an update staged and automatic installation on (the default) installs it, and the
// desktop's termination signal quits the same way: 2.0 is in place when version 1.0 has exited
// with status 0, and nothing was relaunched.
TEST_F(SelfUpdateEndToEnd, ATerminationSignalInstallsAStagedUpdateAsQuitDoes) {
  installVersionOne();
  announce(release(work() / "two", "2.0", "101", publisher_));
  startInstalled();
  stageVersionTwo();
  const pid_t old = static_cast<pid_t>(app_->processId());
  ASSERT_EQ(processRunning(installed() / "tamberlowen", 0), old) << "the application is not the program it started";
  ASSERT_EQ(::kill(old, SIGTERM), 0);

  ASSERT_TRUE(runUntil([&] { return app_->state() == QProcess::NotRunning; }, 60s)) << "version 1.0 did not quit";
  EXPECT_EQ(app_->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(app_->exitCode(), 0);
  EXPECT_TRUE(awaitLog("app: quitting on signal " + std::to_string(SIGTERM)));
  EXPECT_TRUE(awaitLog("update: installed 2.0"));
  const auto info = nlohmann::json::parse(readText(installed() / "Contents/Info.json"), nullptr, false);
  EXPECT_EQ(info.value("build", ""), "101");
  EXPECT_EQ(entries(installed().parent_path()), installedEntries());
  EXPECT_TRUE(entries(workRoot()).empty()) << "left in the work root: " << ::testing::PrintToString(entries(workRoot()));
  EXPECT_EQ(processRunning(installed() / "tamberlowen", 0), 0) << "a quit that installs relaunches nothing";
}

TEST_F(SelfUpdateEndToEnd, RefusesAnArchiveWithOneByteChanged) {
  installVersionOne();
  const auto record = release(work() / "two", "2.0", "101", publisher_);
  announce(record);
  // One byte in the middle of the served archive, after its digest was announced.
  fs::path archive;
  for (const auto &entry : fs::directory_iterator(work() / "two/out"))
    if (entry.path().extension() == ".zst") archive = entry.path();
  std::fstream file(archive, std::ios::in | std::ios::out | std::ios::binary);
  const auto middle = static_cast<std::streamoff>(fs::file_size(archive) / 2);
  file.seekg(middle);
  const char byte = static_cast<char>(file.get());
  file.seekp(middle);
  file.put(static_cast<char>(byte ^ 0x01));
  file.close();

  startInstalled();
  checkForUpdates();
  expectNote(*UpdateStatus::refused("2.0", UpdateRefusal::digestMismatch().description()).sentence());
  EXPECT_TRUE(awaitLog("update: discarded build 101: " + UpdateRefusal::digestMismatch().description()));
  expectVersionOneKept();
}

TEST_F(SelfUpdateEndToEnd, RefusesABundleSignedByAnotherPublisherAtStaging) {
  installVersionOne();
  // The announced digest is right: only the signature can stop this one.
  announce(release(work() / "two", "2.0", "101", makeKey("another-publisher")));
  startInstalled();
  checkForUpdates();
  const auto reason =
      UpdateRefusal::signatureInvalid(static_cast<std::int32_t>(CodeSignatureStatus::requirementNotSatisfied))
          .description();
  expectNote(*UpdateStatus::refused("2.0", reason).sentence());
  EXPECT_TRUE(awaitLog("update: discarded build 101: " + reason));
  expectVersionOneKept();
}

}  // namespace
}  // namespace farhand
