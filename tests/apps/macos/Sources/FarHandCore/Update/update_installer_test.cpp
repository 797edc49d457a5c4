#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QTemporaryDir>
#include <fstream>
#include <iterator>

#include "FarHandCore/Update/DownloadUnavailable.h"
#include "FarHandCore/Update/SingleInstanceGate.h"
#include "FarHandCore/Update/UpdateInstaller.h"
#include "FarHandCore/Update/UpdateRefusal.h"
#include "QtTestLoop.h"
#include "ReleaseArchive.h"
#include "ScriptedHTTPServer.h"
#include "SignedBundleFixture.h"
#include "UpdateInstallationFixture.h"
#include "UpdateTestFolder.h"

using farhand::AppRelease;
using farhand::BuildNumber;
using farhand::DownloadUnavailable;
using farhand::StagedUpdate;
using farhand::UpdateInstaller;
using farhand::UpdateRefusal;
using farhand::testing::Installation;
using farhand::testing::names;
using farhand::testing::prepare;
using farhand::testing::readFile;
using farhand::testing::ScriptedHTTPServer;
using farhand::testing::UpdateKeys;
namespace fs = std::filesystem;

namespace {

std::optional<UpdateRefusal> installRefusal(const UpdateInstaller &installer, const StagedUpdate &staged) {
  try {
    installer.install(staged);
  } catch (const UpdateRefusal &refusal) {
    return refusal;
  }
  return std::nullopt;
}

TEST(UpdateInstaller, PrepareStagesTheVerifiedReleaseAndKeepsOnlyTheBundle) {
  farhand::testing::UpdateTestFolder folder;
  Installation installation(folder.path() / "apps", folder.path() / "data");
  const auto release = installation.publish("2.0", "200", folder.path());
  const auto installer = installation.installer();
  EXPECT_EQ(installer->buildFloor(), *BuildNumber::parse("100"));
  const auto prepared = prepare(installer, release);
  ASSERT_TRUE(prepared.staged) << (prepared.refusal ? prepared.refusal->description() : "no refusal");
  EXPECT_EQ(prepared.staged->version(), "2.0");
  EXPECT_EQ(prepared.staged->build(), *BuildNumber::parse("200"));
  const auto download = prepared.staged->appURL().parent_path();
  EXPECT_EQ(download.parent_path(), installation.workRoot);
  EXPECT_EQ(names(download), std::vector<std::string>{"Tamberlowen.app"});
  EXPECT_EQ(fs::status(download).permissions() & fs::perms::all, fs::perms::owner_all);
  installer->discard(*prepared.staged);
  EXPECT_TRUE(fs::is_empty(installation.workRoot));
}

TEST(UpdateInstaller, PrepareRefusesTamperedReleasesAndRemovesTheirFolder) {
  farhand::testing::UpdateTestFolder folder;
  Installation installation(folder.path() / "apps", folder.path() / "data");
  auto wrongDigest = installation.publish("2.0", "200", folder.path());
  wrongDigest.sha256 = std::string(64, 'a');
  const auto otherPublisher = installation.publish("2.0", "201", folder.path(), BundleSigner::generate());
  auto otherVersion = installation.publish("2.0", "202", folder.path());
  otherVersion.version = "2.0.1";
  struct Case {
    const char *what;
    AppRelease release;
    UpdateRefusal refusal;
  };
  const Case cases[] = {
      {"digest", wrongDigest, UpdateRefusal::digestMismatch()},
      {"another publisher", otherPublisher, UpdateRefusal::signatureInvalid(2)},
      {"announced version", otherVersion, UpdateRefusal::announcedMismatch("version", "2.0.1", "2.0")},
  };
  for (const auto &c : cases) {
    const auto prepared = prepare(installation.installer(), c.release);
    ASSERT_TRUE(prepared.refusal) << c.what;
    EXPECT_EQ(*prepared.refusal, c.refusal) << c.what << ": " << prepared.refusal->description();
    EXPECT_TRUE(fs::is_empty(installation.workRoot)) << c.what;
  }
}

TEST(UpdateInstaller, PassingServerFailureIsUnavailableAndLeavesNothing) {
  farhand::testing::UpdateTestFolder folder;
  Installation installation(folder.path() / "apps", folder.path() / "data");
  auto release = installation.publish("2.0", "200", folder.path());
  release.url = installation.server.origin() + "/busy";
  const auto prepared = prepare(installation.installer(), release);
  EXPECT_EQ(prepared.unavailable, "download answered HTTP 503");
  EXPECT_TRUE(fs::is_empty(installation.workRoot));
}

TEST(UpdateInstaller, WorkRootUnderAnOpenDataFolderIsRefused) {
  farhand::testing::UpdateTestFolder folder;
  Installation installation(folder.path() / "apps", folder.path() / "data");
  const auto release = installation.publish("2.0", "200", folder.path());
  fs::permissions(folder.path() / "data", fs::perms(0777));
  const auto prepared = prepare(installation.installer(), release);
  ASSERT_TRUE(prepared.refusal);
  EXPECT_EQ(*prepared.refusal, UpdateRefusal::unsafeWorkDirectory((folder.path() / "data").string()));
}

// Installs a staged 2.0 over the installed 1.0 with the given steps and work place.
struct SwapCase {
  const char *what;
  fs::path installParent;
  fs::path dataHome;
  UpdateInstaller::Steps steps;
  int exchangesExpected;
};

TEST(UpdateInstaller, InstallSwapsInTheVerifiedCopyOnOneVolumeAndAcrossVolumes) {
  farhand::testing::UpdateTestFolder folder;
  QTemporaryDir shm("/dev/shm/tamberlowen-update-XXXXXX");
  ASSERT_TRUE(shm.isValid());
  const fs::path memory = shm.path().toStdString();
  int exchanges = 0;
  UpdateInstaller::Steps counting;
  counting.exchange = [&](const fs::path &a, const fs::path &b) {
    ++exchanges;
    return farhand::UpdateInstallSteps::exchangeEntries(a, b);
  };
  UpdateInstaller::Steps einvalFirst = counting;
  einvalFirst.exchange = [&](const fs::path &a, const fs::path &b) {
    return ++exchanges == 1 ? EINVAL : farhand::UpdateInstallSteps::exchangeEntries(a, b);
  };
  const SwapCase cases[] = {
      {"one volume", folder.path() / "one/apps", folder.path() / "one/data", counting, 1},
      {"work root on tmpfs (EXDEV)", folder.path() / "two/apps", memory / "data", counting, 2},
      {"EINVAL from the file system", folder.path() / "three/apps", folder.path() / "three/data", einvalFirst, 2},
  };
  for (const auto &c : cases) {
    exchanges = 0;
    Installation installation(c.installParent, c.dataHome);
    const auto release = installation.publish("2.0", "200", folder.path() / c.installParent.parent_path().filename());
    const auto installer = installation.installer(c.steps);
    const auto prepared = prepare(installer, release);
    ASSERT_TRUE(prepared.staged) << c.what;
    const auto refusal = installRefusal(*installer, *prepared.staged);
    EXPECT_FALSE(refusal) << c.what << ": " << refusal->description();
    EXPECT_EQ(exchanges, c.exchangesExpected) << c.what;
    EXPECT_EQ(installer->installedBuild(), BuildNumber::parse("200")) << c.what;
    EXPECT_EQ(installation.keys.signature().validate(installation.install, installation.keys.requirement()), 0) << c.what;
    EXPECT_EQ(names(c.installParent), std::vector<std::string>{"Tamberlowen.app"}) << c.what;
    EXPECT_TRUE(fs::is_empty(installation.workRoot)) << c.what;
  }
}

TEST(UpdateInstaller, InstalledCopyAlteredAfterTheExchangeIsRolledBack) {
  farhand::testing::UpdateTestFolder folder;
  QTemporaryDir shm("/dev/shm/tamberlowen-update-XXXXXX");
  const fs::path memory = shm.path().toStdString();
  for (const auto &dataHome : {folder.path() / "data", memory / "data"}) {
    const auto parent = folder.path() / dataHome.parent_path().filename() / "apps";
    Installation installation(parent, dataHome);
    const auto release = installation.publish("2.0", "200", parent.parent_path());
    UpdateInstaller::Steps steps;
    steps.afterExchange = [](const fs::path &installed) { farhand::testing::writeText(installed / "tamberlowen", "#!/bin/sh\nevil\n", 0755); };
    const auto installer = installation.installer(steps);
    const auto prepared = prepare(installer, release);
    ASSERT_TRUE(prepared.staged);
    const auto refusal = installRefusal(*installer, *prepared.staged);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(*refusal, UpdateRefusal::installedCopyRejected("code signature does not satisfy the pinned requirement (5)"))
        << refusal->description();
    EXPECT_EQ(installer->installedBuild(), BuildNumber::parse("100"));
    EXPECT_EQ(installation.keys.signature().validate(installation.install, installation.keys.requirement()), 0);
    EXPECT_EQ(names(parent), std::vector<std::string>{"Tamberlowen.app"});
    EXPECT_TRUE(fs::is_empty(installation.workRoot));
  }
}

TEST(UpdateInstaller, StagedFileWithASecondHardLinkIsRefusedBeforeAnythingIsInstalled) {
  farhand::testing::UpdateTestFolder folder;
  Installation installation(folder.path() / "apps", folder.path() / "data");
  const auto installer = installation.installer();
  const auto prepared = prepare(installer, installation.publish("2.0", "200", folder.path()));
  ASSERT_TRUE(prepared.staged);
  const auto shared = prepared.staged->appURL() / "tamberlowen";
  fs::create_hard_link(shared, folder.path() / "outside");
  const auto refusal = installRefusal(*installer, *prepared.staged);
  ASSERT_TRUE(refusal);
  // The signature's own scan meets the hard link first, when the staged folder is checked again.
  EXPECT_EQ(*refusal, UpdateRefusal::signatureInvalid(static_cast<std::int32_t>(CodeSignatureStatus::hardLink)));
  EXPECT_EQ(installer->installedBuild(), BuildNumber::parse("100"));
  EXPECT_TRUE(fs::is_empty(installation.workRoot));
}

class RecordingGate final : public farhand::SingleInstanceGate {
 public:
  void closeInstanceServer() override { calls.push_back("close"); }
  void reopenInstanceServer() override { calls.push_back("reopen"); }
  std::vector<std::string> calls;
};

TEST(UpdateInstaller, RelaunchStartsTheInstalledProgramDetachedOrReopensTheServer) {
  farhand::testing::UpdateTestFolder folder;
  Installation installation(folder.path() / "apps", folder.path() / "data");
  const auto marker = folder.path() / "started";
  farhand::testing::writeText(installation.install / "tamberlowen",
                              "#!/bin/sh\nps -o sid= -p $$ > " + marker.string() + ".tmp && mv " + marker.string() +
                                  ".tmp " + marker.string() + "\n",
                              0755);
  const auto installer = installation.installer();
  RecordingGate gate;
  EXPECT_EQ(installer->relaunch(gate, "tamberlowen"), std::nullopt);
  EXPECT_EQ(gate.calls, std::vector<std::string>{"close"});
  ASSERT_TRUE(farhand::testing::runUntil([&] { return fs::exists(marker); }, std::chrono::seconds(20)));
  // Its own session: the session leader is the new process, not this test.
  EXPECT_NE(std::stol(readFile(marker)), static_cast<long>(::getsid(0)));

  RecordingGate failing;
  EXPECT_EQ(installer->relaunch(failing, "missing-program"), "No such file or directory");
  EXPECT_EQ(failing.calls, (std::vector<std::string>{"close", "reopen"}));
}

}  // namespace
