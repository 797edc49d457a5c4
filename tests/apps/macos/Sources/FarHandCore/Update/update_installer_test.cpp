/*
 * Runs the update installer against real folders, signed bundles and a scripted HTTP server. A
 * release is published, prepared into its own folder under the work root, then installed over
 * build 100 or refused. The Installation fixture holds the installed copy, the server, the keys
 * and the work root, while UpdateInstaller::Steps lets a test replace a single step to force a
 * failure at an exact point. The last test starts this same binary again as another user and hands
 * it the signing keys through a file. Where a test looks at the work root afterwards, it must be
 * empty, whether the update went in or not.
 */
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <cstring>
#include <fstream>
#include <iterator>

#include "FarHandCore/Update/DownloadUnavailable.h"
#include "FarHandCore/Update/SingleInstanceGate.h"
#include "FarHandCore/Update/PrivateDirectory.h"
#include "FarHandCore/Update/UpdateInstaller.h"
#include "FarHandCore/Update/UpdateVerifier.h"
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

// Turns the exception that install throws into a value the tests can compare. Only UpdateRefusal
// is caught, so any other exception still fails the test. An empty result means just that install
// returned, which is why callers also check the installed build.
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
  // The fixture's installed copy is build 100, and the floor has to match it for 200 to count as
  // newer.
  EXPECT_EQ(installer->buildFloor(), *BuildNumber::parse("100"));
  const auto prepared = prepare(installer, release);
  // A prepare can also end as unavailable, with neither a staged update nor a refusal, so the
  // refusal is tested before it is read.
  ASSERT_TRUE(prepared.staged) << (prepared.refusal ? prepared.refusal->description() : "no refusal");
  EXPECT_EQ(prepared.staged->version(), "2.0");
  EXPECT_EQ(prepared.staged->build(), *BuildNumber::parse("200"));
  const auto download = prepared.staged->appURL().parent_path();
  EXPECT_EQ(download.parent_path(), installation.workRoot);
  // The downloaded archive lay in the same folder and must be gone once the bundle has been
  // unpacked and verified.
  EXPECT_EQ(names(download), std::vector<std::string>{"Tamberlowen.app"});
  // The mask drops the set-id and sticky bits, leaving 0700 to compare: no access for group or
  // others.
  EXPECT_EQ(fs::status(download).permissions() & fs::perms::all, fs::perms::owner_all);
  // Discarding has to remove the whole download folder, not just the bundle in it, or the work
  // root would not be empty.
  installer->discard(*prepared.staged);
  EXPECT_TRUE(fs::is_empty(installation.workRoot));
}

TEST(UpdateInstaller, PrepareRefusesTamperedReleasesAndRemovesTheirFolder) {
  farhand::testing::UpdateTestFolder folder;
  Installation installation(folder.path() / "apps", folder.path() / "data");
  auto wrongDigest = installation.publish("2.0", "200", folder.path());
  // Sixty-four hex digits are a well-formed digest, so the release gets as far as the comparison
  // and fails as a mismatch, not as malformed.
  wrongDigest.sha256 = std::string(64, 'a');
  // The bundle is intact but signed with a freshly generated key, so only the check against the
  // pinned publisher can turn it down.
  const auto otherPublisher = installation.publish("2.0", "201", folder.path(), BundleSigner::generate());
  auto otherVersion = installation.publish("2.0", "202", folder.path());
  // The sealed bundle still says 2.0. The refusal names the announced value first and the sealed
  // one second.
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
    // The cases share one installation but each gets a new installer. The check for an empty work
    // root below also shows that the next case starts without leftovers.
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
  // A 503 says nothing about the release itself, so it is reported as unavailable, apart from the
  // refusals.
  EXPECT_EQ(prepared.unavailable, "download answered HTTP 503");
  EXPECT_TRUE(fs::is_empty(installation.workRoot));
}

TEST(UpdateInstaller, WorkRootUnderAnOpenDataFolderIsRefused) {
  farhand::testing::UpdateTestFolder folder;
  Installation installation(folder.path() / "apps", folder.path() / "data");
  const auto release = installation.publish("2.0", "200", folder.path());
  // Anyone who can write to this folder could rename or replace what lies in it, so a private work
  // root further down would not help. The refusal below names this parent folder, not the work
  // root.
  fs::permissions(folder.path() / "data", fs::perms(0777));
  const auto prepared = prepare(installation.installer(), release);
  ASSERT_TRUE(prepared.refusal);
  EXPECT_EQ(*prepared.refusal, UpdateRefusal::unsafeWorkDirectory((folder.path() / "data").string()));
}

// Installs a staged 2.0 over the installed 1.0 with the given steps and work place.
struct SwapCase {
  const char *what;
  // Folder that holds the installed bundle. Together with dataHome it decides whether staging and
  // installation share a volume.
  fs::path installParent;
  fs::path dataHome;
  UpdateInstaller::Steps steps;
  // Counts failed attempts too, so a fallback after one failed exchange shows as 2.
  int exchangesExpected;
};

TEST(UpdateInstaller, InstallSwapsInTheVerifiedCopyOnOneVolumeAndAcrossVolumes) {
  farhand::testing::UpdateTestFolder folder;
  // Usually a tmpfs, and so another file system than the test folder. Without that difference the
  // second case would need only one exchange.
  QTemporaryDir shm("/dev/shm/tamberlowen-update-XXXXXX");
  ASSERT_TRUE(shm.isValid());
  const fs::path memory = shm.path().toStdString();
  // Both replacement steps capture this counter by reference, so copies of the steps keep counting
  // here.
  int exchanges = 0;
  UpdateInstaller::Steps counting;
  counting.exchange = [&](const fs::path &a, const fs::path &b) {
    ++exchanges;
    return farhand::UpdateInstallSteps::exchangeEntries(a, b);
  };
  // Copies the counting steps, then replaces only the exchange.
  UpdateInstaller::Steps einvalFirst = counting;
  einvalFirst.exchange = [&](const fs::path &a, const fs::path &b) {
    // The first call reports EINVAL without touching the disk; the second does the real exchange.
    // The step hands back an errno value instead of throwing.
    return ++exchanges == 1 ? EINVAL : farhand::UpdateInstallSteps::exchangeEntries(a, b);
  };
  // Entries can be exchanged only within one file system. With the work root on tmpfs the first
  // attempt fails with EXDEV, and the second succeeds only because a copy has been placed on the
  // install volume first. EINVAL must lead to the same second attempt.
  const SwapCase cases[] = {
      {"one volume", folder.path() / "one/apps", folder.path() / "one/data", counting, 1},
      {"work root on tmpfs (EXDEV)", folder.path() / "two/apps", memory / "data", counting, 2},
      {"EINVAL from the file system", folder.path() / "three/apps", folder.path() / "three/data", einvalFirst, 2},
  };
  for (const auto &c : cases) {
    // Must be reset before each case. The first two cases add up to 3 calls, and from there the
    // third would never see a count of 1, so its EINVAL would not occur.
    exchanges = 0;
    Installation installation(c.installParent, c.dataHome);
    // Gives each case its own publishing folder: "one/apps" leads to "one", for example.
    const auto release = installation.publish("2.0", "200", folder.path() / c.installParent.parent_path().filename());
    const auto installer = installation.installer(c.steps);
    const auto prepared = prepare(installer, release);
    ASSERT_TRUE(prepared.staged) << c.what;
    const auto refusal = installRefusal(*installer, *prepared.staged);
    // The description is evaluated only when the expectation fails, and then a refusal is present.
    EXPECT_FALSE(refusal) << c.what << ": " << refusal->description();
    EXPECT_EQ(exchanges, c.exchangesExpected) << c.what;
    EXPECT_EQ(installer->installedBuild(), BuildNumber::parse("200")) << c.what;
    EXPECT_EQ(installation.keys.signature().validate(installation.install, installation.keys.requirement()), 0) << c.what;
    // A copy made beside the installed app for the second exchange must not stay behind, nor may
    // the replaced 1.0.
    EXPECT_EQ(names(c.installParent), std::vector<std::string>{"Tamberlowen.app"}) << c.what;
    EXPECT_TRUE(fs::is_empty(installation.workRoot)) << c.what;
  }
}

// Checks that the installed bundle is verified again after the exchange, and that a bad result
// brings the old copy back. It runs once with a shared volume and once with the work root in
// shared memory, since the two take different paths to the exchange.
TEST(UpdateInstaller, InstalledCopyAlteredAfterTheExchangeIsRolledBack) {
  farhand::testing::UpdateTestFolder folder;
  QTemporaryDir shm("/dev/shm/tamberlowen-update-XXXXXX");
  const fs::path memory = shm.path().toStdString();
  for (const auto &dataHome : {folder.path() / "data", memory / "data"}) {
    // The two temporary folders have different names, so each round gets its own install folder on
    // the disk volume.
    const auto parent = folder.path() / dataHome.parent_path().filename() / "apps";
    Installation installation(parent, dataHome);
    const auto release = installation.publish("2.0", "200", parent.parent_path());
    UpdateInstaller::Steps steps;
    // Runs after the new bundle is in place but before install accepts it, and changes a file
    // covered by the signature.
    steps.afterExchange = [](const fs::path &installed) { farhand::testing::writeText(installed / "tamberlowen", "#!/bin/sh\nevil\n", 0755); };
    const auto installer = installation.installer(steps);
    const auto prepared = prepare(installer, release);
    ASSERT_TRUE(prepared.staged);
    const auto refusal = installRefusal(*installer, *prepared.staged);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(*refusal, UpdateRefusal::installedCopyRejected("code signature does not satisfy the pinned requirement (5)"))
        << refusal->description();
    // Build 100 with a valid signature shows that the old bundle was put back whole, not merely
    // that the altered one was removed.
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
  // A second name for the same file would let its contents be changed from outside the staged
  // folder after the checks. Bytes and mode stay the same, so only the link count gives it away.
  fs::create_hard_link(shared, folder.path() / "outside");
  const auto refusal = installRefusal(*installer, *prepared.staged);
  ASSERT_TRUE(refusal);
  // The signature's own scan meets the hard link first, when the staged folder is checked again.
  EXPECT_EQ(*refusal, UpdateRefusal::signatureInvalid(static_cast<std::int32_t>(CodeSignatureStatus::hardLink)));
  EXPECT_EQ(installer->installedBuild(), BuildNumber::parse("100"));
  // The refused install clears the staged folder itself; the test never calls discard.
  EXPECT_TRUE(fs::is_empty(installation.workRoot));
}

// Stands in for the real gate and notes the calls in order, so a test can tell whether the server
// was reopened and when. A gate keeps its list, so each relaunch below uses a new one.
class RecordingGate final : public farhand::SingleInstanceGate {
 public:
  void closeInstanceServer() override { calls.push_back("close"); }
  farhand::OptionalError<std::string> reopenInstanceServer() override {
    calls.push_back("reopen");
    return reopenFailure;
  }
  std::vector<std::string> calls;
  // When set, reopening reports this text as its error; when empty, reopening succeeds.
  std::optional<std::string> reopenFailure;
};

TEST(UpdateInstaller, RelaunchStartsTheInstalledProgramDetachedOrReopensTheServer) {
  farhand::testing::UpdateTestFolder folder;
  Installation installation(folder.path() / "apps", folder.path() / "data");
  const auto marker = folder.path() / "started";
  // The script writes its session id to a temporary name and then renames it, so the marker
  // appears only once complete. Otherwise the test could read an empty file, and stol would throw.
  farhand::testing::writeText(installation.install / "tamberlowen",
                              "#!/bin/sh\nps -o sid= -p $$ > " + marker.string() + ".tmp && mv " + marker.string() +
                                  ".tmp " + marker.string() + "\n",
                              0755);
  const auto installer = installation.installer();
  RecordingGate gate;
  EXPECT_EQ(installer->relaunch(gate, "tamberlowen"), std::nullopt);
  // Closed before the start and not reopened after a successful one, which leaves the instance
  // server to the new process.
  EXPECT_EQ(gate.calls, std::vector<std::string>{"close"});
  // The program runs detached and relaunch does not wait for it, so the test polls for up to 20
  // seconds.
  ASSERT_TRUE(farhand::testing::runUntil([&] { return fs::exists(marker); }, std::chrono::seconds(20)));
  // Its own session: the session leader is the new process, not this test.
  EXPECT_NE(std::stol(readFile(marker)), static_cast<long>(::getsid(0)));

  RecordingGate failing;
  // The start fails, so this process stays the running instance and must take its server back.
  EXPECT_EQ(installer->relaunch(failing, "missing-program"), "No such file or directory");
  EXPECT_EQ(failing.calls, (std::vector<std::string>{"close", "reopen"}));

  // A server that cannot be had again leaves the relaunch's own failure the answer.
  RecordingGate taken;
  taken.reopenFailure = "another launch holds the instance lock";
  EXPECT_EQ(installer->relaunch(taken, "missing-program"), "No such file or directory");
  EXPECT_EQ(taken.calls, (std::vector<std::string>{"close", "reopen"}));
}

}  // namespace

namespace {

// The seeds of a key pair on disk, so that another process can sign with the same keys.
void writeKeys(const UpdateKeys &keys, const fs::path &file) {
  // Writes 64 bytes in a fixed order, publisher first and then notary; readKeys depends on that
  // order.
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char *>(keys.publisher.data()), 32);
  out.write(reinterpret_cast<const char *>(keys.notary.data()), 32);
}

// Rebuilds both secret keys from their seeds. The file must hold at least 64 bytes, because copy_n
// does not check the length.
UpdateKeys readKeys(const fs::path &file) {
  const auto bytes = readFile(file);
  std::array<std::uint8_t, 32> publisher{};
  std::array<std::uint8_t, 32> notary{};
  std::copy_n(bytes.begin(), 32, publisher.begin());
  std::copy_n(bytes.begin() + 32, 32, notary.begin());
  UpdateKeys keys;
  keys.publisher = BundleSigner::secretKeyFromSeed(publisher);
  keys.notary = BundleSigner::secretKeyFromSeed(notary);
  return keys;
}

// The unprivileged half: stages a signed 2.0 in its own work root and tries to install it over
// an installed copy in a folder it may not write.
void installAsUnprivilegedUser(const fs::path &base) {
  const auto keys = readKeys(base / "keys");
  const auto install = base / "apps" / "Tamberlowen.app";
  const auto workRoot = base / "data" / "com.quend.tamberlowen" / "Updates";
  auto installer = std::make_shared<UpdateInstaller>(keys.requirement(), *BuildNumber::parse("100"), install,
                                                     std::make_shared<ManifestCodeSignature>(keys.signature()), workRoot);
  // Creates a new folder inside the work root, which the bundle is then built in, so no download
  // is needed here.
  const auto download = farhand::PrivateDirectory::create(workRoot);
  farhand::testing::makeSignedBundle(download / "Tamberlowen.app", keys, "2.0", "200");
  const auto staged = installer->stage(download / "Tamberlowen.app", installer->buildFloor(), false, std::nullopt);
  const auto refusal = installRefusal(*installer, staged);
  ASSERT_TRUE(refusal);
  // Exchanging entries needs write access to the folder that holds them. That folder belongs to
  // root with mode 0755, so the attempt ends in EACCES, and its text becomes the reason.
  EXPECT_EQ(*refusal, UpdateRefusal::installFailed(std::strerror(EACCES)));
  EXPECT_EQ(installer->installedBuild(), BuildNumber::parse("100"));
  EXPECT_EQ(keys.signature().validate(install, keys.requirement()), 0);
  EXPECT_TRUE(fs::is_empty(workRoot));
}

TEST(UpdateInstaller, InstallFolderTheUserMayNotWriteIsLeftUntouched) {
  // Must come before the check for root: the child process is not root and would otherwise skip
  // the test instead of running its half.
  if (const char *base = std::getenv("TAMBERLOWEN_UNPRIVILEGED_INSTALL")) {
    installAsUnprivilegedUser(base);
    return;
  }
  if (::getuid() != 0) GTEST_SKIP() << "switching to an unprivileged user needs root";
  // A folder the unprivileged user can reach; the install folder's parent stays root's.
  QTemporaryDir temporary(QDir::tempPath() + "/tamberlowen-unprivileged-XXXXXX");
  const fs::path base = temporary.path().toStdString();
  // QTemporaryDir makes its folder accessible to the owner only, so the other user could not even
  // enter it without this.
  fs::permissions(base, fs::perms(0755));
  const UpdateKeys keys;
  farhand::testing::makeSignedBundle(base / "apps" / "Tamberlowen.app", keys, "1.0", "100");
  // Set explicitly, so that the result does not depend on the umask: others may read and enter,
  // but only root may write.
  fs::permissions(base / "apps", fs::perms(0755));
  writeKeys(keys, base / "keys");
  fs::create_directory(base / "data");
  // Only the key file and the data folder change hands; the base and the install folder remain
  // root's.
  for (const auto &owned : {base / "keys", base / "data"}) ASSERT_EQ(::chown(owned.c_str(), 65534, 65534), 0);
  fs::permissions(base / "data", fs::perms(0700));

  QProcess child;
  auto environment = QProcessEnvironment::systemEnvironment();
  // The variable does two jobs: it selects the child's half of the test and carries the folder to
  // work in.
  environment.insert("TAMBERLOWEN_UNPRIVILEGED_INSTALL", QString::fromStdString(base.string()));
  environment.insert("HOME", QString::fromStdString(base.string()));
  child.setProcessEnvironment(environment);
  child.setWorkingDirectory(QString::fromStdString(base.string()));
  // An absolute path to this binary, which still holds although the child starts in another
  // working directory.
  const auto self = fs::read_symlink("/proc/self/exe");
  // Clearing the groups matters as well, since supplementary groups inherited from root could
  // still grant access. The filter limits the child to this one test.
  child.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", QString::fromStdString(self.string()),
                          "--gtest_filter=UpdateInstaller.InstallFolderTheUserMayNotWriteIsLeftUntouched"});
  ASSERT_TRUE(child.waitForFinished(120'000));
  const auto output = child.readAllStandardOutput().toStdString() + child.readAllStandardError().toStdString();
  EXPECT_EQ(child.exitCode(), 0) << output;
  // An exit code of 0 is not enough, because a run that skipped the test or matched none also ends
  // with 0. This line shows that one test really passed.
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  EXPECT_EQ(farhand::UpdateVerifier::installedBuild(base / "apps" / "Tamberlowen.app"), BuildNumber::parse("100"));
  EXPECT_EQ(names(base / "apps"), std::vector<std::string>{"Tamberlowen.app"});
}

}  // namespace
