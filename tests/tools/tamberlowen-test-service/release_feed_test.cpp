/*
 * Checks the release feed by direct calls, then through the real update client against the running
 * test service, and last an installer that downloads an archive over HTTPS from a loopback server.
 * In each test the fake side is given a release or an error first, and the assertions then look at
 * what comes back. The feed keeps its state between requests, so the order of setRelease and
 * failWith calls decides each answer. The HTTPS test changes the default SSL configuration, which
 * is shared by the whole process.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSslConfiguration>

#include "../../apps/macos/Sources/FarHandCore/Update/UpdateInstallationFixture.h"
#include "../../apps/macos/Sources/FarHandCore/Update/UpdateTestFolder.h"
#include "ArchiveServer.h"
#include "FarHandCore/Account/APIClient.h"
#include "FarHandCore/Account/APIError.h"
#include "FarHandCore/Update/UpdateChecker.h"
#include "QtTestLoop.h"
#include "ReleaseFeed.h"
#include "TaskOutcome.h"
#include "TestCertificateAuthority.h"
#include "TestService.h"

using farhand::testservice::ArchiveServer;
using farhand::testservice::ReleaseFeed;
namespace fs = std::filesystem;

namespace {

TEST(ReleaseFeed, AnswersTheTracksReleaseNullOrTheRequestedError) {
  ReleaseFeed feed;
  const nlohmann::json release = {{"version", "2.0"}, {"build", "200"}};
  feed.setRelease("linux", "x86_64", "stable", release);
  const auto latest = [&](const std::string &query) { return feed.answer("GET", std::string(ReleaseFeed::path) + query); };
  EXPECT_EQ(latest("?platform=linux&arch=x86_64&channel=stable")->body, release.dump());
  // A release is matched by platform, arch and channel together. Only x86_64 was set, so arm64
  // gets the JSON text null as its body.
  EXPECT_EQ(latest("?platform=linux&arch=arm64&channel=stable")->body, "null");
  // A path that is not the feed's yields no answer at all, which differs from a null body.
  EXPECT_EQ(feed.answer("GET", "/v1/other"), std::nullopt);
  // The forced status wins over a stored release: the query that returned the release above now
  // gets 404.
  feed.failWith(404);
  EXPECT_EQ(latest("?platform=linux&arch=x86_64&channel=stable")->status, 404);
}

TEST(ReleaseFeed, TheServiceAnswersTheClientsOwnTrackOnItsOnePort) {
  farhand::testing::testApplication();
  farhand::testservice::TestService service;
  ASSERT_TRUE(service.listen());
  const nlohmann::json release = {{"version", "2.4.0"},  {"build", "240"},
                                  {"minimumOS", "5.10"}, {"url", "https://localhost:1/Tamberlowen-2.4.0.tar.zst"},
                                  {"sha256", std::string(64, 'a')}, {"size", 1234},
                                  {"notes", nullptr},    {"publishedAt", 1'800'000'000},
                                  {"critical", true}};
  const farhand::ReleaseTrack track = farhand::UpdateChecker::linuxTrack();
  service.releases().setRelease(track.platform, track.arch, track.channel, release);
  // Same platform and channel but another arch, with a higher build. A lookup that ignored the
  // arch could return 9.9.9 instead of 2.4.0.
  service.releases().setRelease(track.platform, "other-arch", track.channel,
                                nlohmann::json{{"version", "9.9.9"}, {"build", "999"}});
  const farhand::APIClient client(service.httpOrigin(), farhand::APIClient::defaultSession(), "test/0.0.0");
  const auto latest = [&](farhand::ReleaseTrack asked) {
    return farhand::testing::outcomeOf<farhand::APIError>(client.latestRelease(std::move(asked)));
  };

  // The release set for the running platform's own track, parsed by the real client.
  const auto found = latest(track);
  // The result has two layers: the outer value says the call succeeded, the inner one whether
  // there is a release.
  ASSERT_TRUE(found.value);
  ASSERT_TRUE(*found.value);
  EXPECT_EQ((*found.value)->version, "2.4.0");
  EXPECT_EQ((*found.value)->build, "240");
  EXPECT_TRUE((*found.value)->critical);
  // Another channel has none: null, which is no release rather than a failure.
  const auto none = latest(farhand::ReleaseTrack{track.platform, track.arch, "beta"});
  ASSERT_TRUE(none.value);
  EXPECT_FALSE(*none.value);
  // A 404 the test asks for reaches the client, which reads it as no release.
  service.releases().failWith(404);
  const auto missing = latest(track);
  ASSERT_TRUE(missing.value);
  EXPECT_FALSE(*missing.value);
  // The feed's own routes leave the rest of the service alone.
  service.releases().failWith(std::nullopt);
  // Clearing the error brings the earlier release back without setting it again, so failWith
  // leaves stored releases in place.
  EXPECT_TRUE(*latest(track).value);
}

TEST(ArchiveServer, InstallerPreparesAReleaseServedOverHttpsWithoutLoopbackExceptions) {
  farhand::testing::UpdateTestFolder folder;
  farhand::testing::Installation installation(folder.path() / "apps", folder.path() / "data");
  farhand::testing::TestCertificateAuthority authority(folder.path() / "authority");
  // Trust the test authority in this process only (the application never changes its trust).
  auto trust = QSslConfiguration::defaultConfiguration();
  // Added to a copy of the current defaults, so the authorities already there stay. New
  // connections take the default configuration, hence this comes before the installer runs.
  trust.addCaCertificate(authority.authority);
  QSslConfiguration::setDefaultConfiguration(trust);

  ArchiveServer archives(authority.certificate, authority.key);
  ASSERT_TRUE(archives.isListening());
  auto release = installation.publish("2.0", "200", folder.path());
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is served.
  std::ofstream(folder.path() / "release.tar.zst", std::ios::binary) << installation.archives.at("/200");
  archives.serve("release.tar.zst", folder.path() / "release.tar.zst");
  release.url = archives.origin() + "/release.tar.zst";

  auto installer = std::make_shared<farhand::UpdateInstaller>(
      installation.keys.requirement(), *farhand::BuildNumber::parse("100"), installation.install,
      std::make_shared<ManifestCodeSignature>(installation.keys.signature()), installation.workRoot);
  const auto prepared = farhand::testing::prepare(installer, release);
  ASSERT_TRUE(prepared.staged) << (prepared.refusal ? prepared.refusal->description() : prepared.unavailable.value_or(""));
  EXPECT_EQ(prepared.staged->version(), "2.0");
  // Exactly one target also shows that the archive was requested once, with no retry or second
  // path.
  EXPECT_EQ(archives.targets(), std::vector<std::string>{"/release.tar.zst"});
}

}  // namespace
