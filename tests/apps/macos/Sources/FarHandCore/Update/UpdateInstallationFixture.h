// An installed Tamberlowen 1.0 (build 100) signed with throwaway keys, a private work root, and a
// loopback server that serves the release archives a test publishes; plus a helper that runs an
// installer's preparation to its end.
#pragma once

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "FarHandCore/Update/DownloadUnavailable.h"
#include "FarHandCore/Update/UpdateInstaller.h"
#include "FarHandCore/Update/UpdateRefusal.h"
#include "QtTestLoop.h"
#include "ReleaseArchive.h"
#include "ScriptedHTTPServer.h"
#include "SignedBundleFixture.h"

namespace farhand::testing {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, with no error.
inline std::string readFile(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sorted because directory iteration has no defined order, which lets tests compare with a fixed
// list. Only direct children are listed, and a missing folder throws.
inline std::vector<std::string> names(const fs::path &folder) {
  std::vector<std::string> found;
  for (const auto &entry : fs::directory_iterator(folder))
    found.push_back(entry.path().filename().string());
  std::sort(found.begin(), found.end());
  return found;
}

// An installed version 1.0 (build 100), a work root, the throwaway keys and a release server.
struct Installation {
  // The application object must exist before `server` is built. Members are initialised in the
  // order they are declared, so the comma expression runs `testApplication()` through
  // `applicationMade`, the first member, ahead of the constructor body.
  explicit Installation(fs::path installParent, fs::path dataHome)
      : applicationMade((testApplication(), true)),
        install(installParent / "Tamberlowen.app"), workRoot(dataHome / "com.quend.tamberlowen" / "Updates") {
    testApplication();
    fs::create_directories(installParent);
    fs::create_directories(dataHome);
    fs::permissions(dataHome, fs::perms(0700));
    makeSignedBundle(install, keys, "1.0", "100");
  }

  // Each call makes a new installer over the same installed bundle and work root, so a second one
  // sees what the first left on disk. Build 100 must agree with the bundle signed in the
  // constructor.
  std::shared_ptr<UpdateInstaller> installer(UpdateInstaller::Steps steps = UpdateInstaller::Steps()) {
    auto made = std::make_shared<UpdateInstaller>(keys.requirement(), *BuildNumber::parse("100"), install,
                                                  std::make_shared<ManifestCodeSignature>(keys.signature()), workRoot,
                                                  std::move(steps));
    made->allowLoopbackForTests();
    return made;
  }

  // Packs a release of `version`/`build` signed with `publisher` and serves it; answers its record.
  AppRelease publish(const std::string &version, const std::string &build, const fs::path &scratch,
                     std::optional<BundleSigner::SecretKey> publisher = std::nullopt) {
    const auto app = scratch / ("source-" + build) / "Tamberlowen.app";
    makeBundle(app, version, build);
    // Passing another publisher key gives a release that is properly notarized but signed by
    // someone the installer does not trust.
    BundleSigner::sign(app, publisher.value_or(keys.publisher));
    BundleSigner::notarize(app, keys.notary);
    const auto archive = scratch / ("release-" + build + ".tar.zst");
    ReleaseArchive::write(app, archive);
    const auto digest = ReleaseArchive::digest(archive);
    // The server looks the archive up when a request arrives, so publishing after the server has
    // started works. Build "210" is served at /210, and publishing the same build again replaces
    // it.
    archives["/" + build] = readFile(archive);
    return AppRelease{version, build, "1", server.origin() + "/" + build, digest.sha256, digest.size, std::nullopt, 0,
                      false};
  }

  // Has to stay the first member, since its initialiser creates the application the server needs.
  bool applicationMade;
  UpdateKeys keys;
  fs::path install;
  fs::path workRoot;
  std::map<std::string, std::string> archives;
  // Declared after `archives`, so it is destroyed before the map its handler reads. The handler
  // holds `this`, so an Installation must not be copied or moved.
  ScriptedHTTPServer server{[this](const ScriptedHTTPServer::Request &request) {
    if (request.target == "/busy") return ScriptedHTTPServer::Response{503, "later"};
    const auto found = archives.find(request.target);
    if (found == archives.end()) return ScriptedHTTPServer::Response{404, ""};
    return ScriptedHTTPServer::Response{200, found->second};
  }};
};

// How a preparation ended: `finished` plus, normally, one of the optionals. If `finished` is false
// the wait ran out.
struct Prepared {
  bool finished = false;
  std::optional<StagedUpdate> staged;
  std::optional<UpdateRefusal> refusal;
  std::optional<std::string> unavailable;
  std::optional<std::string> other;
};

// Takes its arguments by value because the coroutine may outlive the caller's frame; references
// could dangle after the first suspension.
inline QCoro::Task<> runPrepare(std::shared_ptr<UpdateInstaller> installer, AppRelease release,
                         std::shared_ptr<Prepared> out) {
  try {
    out->staged = co_await installer->prepare(release);
  } catch (const UpdateRefusal &refusal) {
    out->refusal = refusal;
  } catch (const DownloadUnavailable &error) {
    out->unavailable = error.what();
  } catch (const std::exception &error) {
    out->other = error.what();
  }
  out->finished = true;
}

inline Prepared prepare(const std::shared_ptr<UpdateInstaller> &installer, const AppRelease &release) {
  auto out = std::make_shared<Prepared>();
  // The coroutine starts running at once and shares `out`, so the result stays valid even if the
  // wait below gives up after 60 seconds.
  runPrepare(installer, release, out);
  EXPECT_TRUE(runUntil([&] { return out->finished; }, std::chrono::seconds(60)));
  EXPECT_EQ(out->other, std::nullopt);
  return *out;
}

}  // namespace farhand::testing
