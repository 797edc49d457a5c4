// One instance per user session: the runtime folder's checks, arguments handed over, clients of
// another user or with too much to say refused, a crashed instance's socket replaced, a live one
// never displaced, the socket freed on close, and the lock that makes one launch the instance.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <future>

#include "AppTestSupport.h"
#include "FarHand/Entry/InstanceClaim.h"
#include "FarHand/Entry/InstanceServerGate.h"
#include "Platform/InstanceChannel.h"
#include "Platform/InstanceServer.h"
#include "Platform/RuntimeFolder.h"

namespace farhand::platform {
namespace {

using namespace std::chrono_literals;

// The mode is set by chmod after the folder exists, because the mode given at creation is narrowed
// by the umask. The name may be a nested path, and only its last folder gets the mode.
std::filesystem::path folderWithMode(const QTemporaryDir &root, const char *name, mode_t mode) {
  const auto folder = std::filesystem::path(root.path().toStdString()) / name;
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), mode);
  return folder;
}

// Each row gives locate a value for XDG_RUNTIME_DIR and a cache folder. The variable's folder is
// tried first, then a tamberlowen folder inside the cache folder, and a refusal comes back when
// neither will do.
TEST(RuntimeFolder, UsesOnlyOwnerOnlyFolders) {
  QTemporaryDir root;
  const uid_t uid = ::getuid();
  const std::filesystem::path base = root.path().toStdString();
  const auto good = folderWithMode(root, "good", 0700);
  const auto open = folderWithMode(root, "open", 0755);
  // The link leads to a folder that passes by itself, so being a link is the one reason to refuse
  // it.
  std::filesystem::create_directory_symlink(good, base / "link");
  const auto cache = folderWithMode(root, "cache", 0755);
  const auto loose = folderWithMode(root, "cache-loose", 0755);
  // This folder is already there with mode 0755 when locate comes to it. The rows using it expect
  // a refusal, so locate must not tighten the folder and carry on.
  folderWithMode(root, "cache-loose/tamberlowen", 0755);
  // Another user's runtime folder: one this process does not own (as root, one given to nobody).
  auto other = folderWithMode(root, "other", 0700);
  // An ordinary user cannot give a folder away, but does not own the root folder, which serves
  // instead. Root owns that one, so it has to hand over a folder of its own.
  if (uid == 0) {
    ASSERT_EQ(::chown(other.c_str(), 65534, 65534), 0);
  } else {
    other = "/";
  }

  // The rows run in order on the same folders. The first one to fall back makes cache/tamberlowen,
  // and the later ones find it there with mode 0700, so both making and reusing it are covered.
  const struct {
    const char *name;
    std::string variable;
    std::filesystem::path cache;
    std::optional<std::filesystem::path> expected;
  } cases[] = {
      {"XDG_RUNTIME_DIR owner-only", good.string(), cache, good},
      {"XDG_RUNTIME_DIR readable by others: our own folder in the cache folder", open.string(), cache,
       cache / "tamberlowen"},
      {"XDG_RUNTIME_DIR a link: our own folder in the cache folder", (base / "link").string(), cache,
       cache / "tamberlowen"},
      {"XDG_RUNTIME_DIR of another user: our own folder in the cache folder", other.string(), cache,
       cache / "tamberlowen"},
      {"XDG_RUNTIME_DIR refused, and our folder made loose by someone", open.string(), loose, std::nullopt},
      {"XDG_RUNTIME_DIR refused, and no cache folder known", open.string(), std::filesystem::path(), std::nullopt},
      {"unset: a folder of our own is made in the cache folder", "", cache, cache / "tamberlowen"},
      {"relative XDG_RUNTIME_DIR counts as unset", "relative", cache, cache / "tamberlowen"},
      {"unset: a missing cache folder is made owner-only", "", base / "new-cache/deeper",
       base / "new-cache/deeper/tamberlowen"},
      {"unset: our folder made loose by someone", "", loose, std::nullopt},
      {"unset, and no cache folder known", "", std::filesystem::path(), std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = RuntimeFolder::locate(c.variable, c.cache, uid);
    if (c.expected) {
      // The streamed message is evaluated only when the assertion fails, so std::get<Refusal> is
      // not reached while the result holds a path, where it would throw.
      ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(result))
          << std::get<RuntimeFolder::Refusal>(result).reason;
      EXPECT_EQ(std::get<std::filesystem::path>(result), *c.expected);
      struct stat status {};
      ASSERT_EQ(::stat(c.expected->c_str(), &status), 0);
      // The mask drops the file type but keeps the set-id and sticky bits, so 040700 becomes 0700
      // and passes, while 041700 would become 01700 and fail.
      EXPECT_EQ(status.st_mode & 07777, 0700u);
    } else {
      ASSERT_TRUE(std::holds_alternative<RuntimeFolder::Refusal>(result));
      // In these rows both places fail. The refusal must still tell about the variable's folder,
      // not just about the cache folder that was tried last.
      if (c.variable == open.string()) {
        EXPECT_NE(std::get<RuntimeFolder::Refusal>(result).reason.find("XDG_RUNTIME_DIR refused"), std::string::npos)
            << "the reason names both folders";
      }
    }
  }
  // The row asked for new-cache/deeper, so new-cache is a parent that locate had to make on the
  // way.
  struct stat parent {};
  ASSERT_EQ(::stat((base / "new-cache").c_str(), &parent), 0);
  EXPECT_EQ(parent.st_mode & 07777, 0700u) << "a made parent is owner-only too";
  // Asking on behalf of the next uid makes our own folder look like someone else's, which needs no
  // root rights.
  EXPECT_TRUE(std::holds_alternative<RuntimeFolder::Refusal>(RuntimeFolder::check(good, uid + 1)))
      << "another user's folder";
}

// The limit is the one the local sockets really take: a server listens and a client connects at a
// path of socketPathLimit characters, and neither works at one more.
TEST(RuntimeFolder, SocketPathLimitIsWhatLocalSocketsTake) {
  testing::testApplication();
  // The template gives a root of 17 characters whatever TMPDIR says, which leaves room to pad the
  // paths below to an exact length.
  QTemporaryDir root(QStringLiteral("/tmp/fh-rf-XXXXXX"));
  ASSERT_TRUE(root.isValid());
  // The number is pinned here because the refusal text checked in the next test spells it out.
  EXPECT_EQ(RuntimeFolder::socketPathLimit, 106u);
  const struct {
    std::size_t length;
    bool works;
  } cases[] = {{RuntimeFolder::socketPathLimit - 1, true},
               {RuntimeFolder::socketPathLimit, true},
               {RuntimeFolder::socketPathLimit + 1, false},
               {RuntimeFolder::socketPathLimit + 2, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.length);
    // The file name fills what the root and the slash leave over: for a length of 106 and a root
    // of 17 characters it is 88 times the letter s.
    const QString path = root.path() + QLatin1Char('/') +
                         QString(static_cast<qsizetype>(c.length) - root.path().size() - 1, QLatin1Char('s'));
    ASSERT_EQ(static_cast<std::size_t>(path.size()), c.length);
    QLocalServer server;
    // No access flags are asked for, so the outcome of listen turns on the path alone.
    server.setSocketOptions(QLocalServer::NoOptions);
    EXPECT_EQ(server.listen(path), c.works) << server.errorString().toStdString();
    QLocalSocket client;
    client.connectToServer(path);
    // One thread can play both sides: the system completes the connection from the listen queue,
    // and the server picks it up afterwards in waitForNewConnection.
    EXPECT_EQ(client.waitForConnected(5000), c.works) << client.errorString().toStdString();
    if (c.works) {
      EXPECT_TRUE(server.waitForNewConnection(5000));
      EXPECT_TRUE(QFileInfo(path).exists());
    }
  }
}

// A folder whose socket would pass the limit is passed over for the next one, and when none is
// left the refusal says why.
TEST(RuntimeFolder, PassesOverAFolderTooLongForTheSocket) {
  // Three lengths add up here: the folder, a slash and the socket's name. The sizes are worked out
  // from the real name, so the test holds if that name grows or shrinks.
  QTemporaryDir root(QStringLiteral("/tmp/fh-rf-XXXXXX"));
  ASSERT_TRUE(root.isValid());
  const uid_t uid = ::getuid();
  const std::filesystem::path base = root.path().toStdString();
  const std::string socket = InstanceChannel::socketName("/identity", "/config").toStdString();
  const std::size_t limit = RuntimeFolder::socketPathLimit;
  // An owner-only folder whose socket path is `length` characters long.
  const auto folderFor = [&](std::size_t length) {
    // With a limit of 106 and a socket name of 35 characters, say, the folder may take 106 - 1 -
    // 35 = 70. A root of 17 and a slash then leave 52 letters for the name.
    const std::size_t folderLength = length - 1 - socket.size();
    return folderWithMode(root, std::string(folderLength - base.string().size() - 1, 'r').c_str(), 0700);
  };
  // The two names differ by a single letter, so these are separate folders on either side of the
  // limit, both with mode 0700. Length alone tells them apart.
  const auto fits = folderFor(limit);
  const auto tooLong = folderFor(limit + 1);
  ASSERT_EQ((fits / socket).string().size(), limit);
  ASSERT_EQ((tooLong / socket).string().size(), limit + 1);
  const auto shortCache = folderWithMode(root, "cache", 0700);
  // A cache folder whose "tamberlowen" folder would be too long for the socket by one.
  const auto longCache = base / std::string(limit - socket.size() - base.string().size() - 1 - 12, 'c');
  // The 12 above is the length of "/tamberlowen". With a socket name of 35 characters the cache
  // folder has 106 - 35 - 12 = 59, and 59 + 12 + 1 + 35 gives 107. The cache folder is only named
  // here, not made.
  ASSERT_EQ((longCache / "tamberlowen" / socket).string().size(), limit + 1);

  const struct {
    const char *name;
    std::string variable;
    std::filesystem::path cache;
    std::optional<std::filesystem::path> expected;
  } cases[] = {
      {"XDG_RUNTIME_DIR with a socket path at the limit", fits.string(), shortCache, fits},
      {"XDG_RUNTIME_DIR with one a character longer: our own folder in the cache folder", tooLong.string(),
       shortCache, shortCache / "tamberlowen"},
      {"XDG_RUNTIME_DIR and the cache folder both too long", tooLong.string(), longCache, std::nullopt},
      {"unset, and the cache folder too long", "", longCache, std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The fourth argument switches the length check on; the previous test leaves it out, and so
    // does the last call of this one.
    const auto result = RuntimeFolder::locate(c.variable, c.cache, uid, socket);
    if (c.expected) {
      ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(result))
          << std::get<RuntimeFolder::Refusal>(result).reason;
      EXPECT_EQ(std::get<std::filesystem::path>(result), *c.expected);
      EXPECT_LE((*c.expected / socket).string().size(), limit);
    } else {
      ASSERT_TRUE(std::holds_alternative<RuntimeFolder::Refusal>(result));
      const auto &reason = std::get<RuntimeFolder::Refusal>(result).reason;
      // The whole sentence is compared, including the measured 107 characters, so a miscount of
      // the slash or the name would show.
      EXPECT_NE(reason.find((longCache / "tamberlowen").string() +
                            " is too long for the instance socket in it (107 characters with the socket's name, "
                            "at most 106)"),
                std::string::npos)
          << reason;
      // With the variable unset there is no first refusal to report, so the reason is looked for
      // only in the other row.
      if (!c.variable.empty()) {
        EXPECT_NE(reason.find("XDG_RUNTIME_DIR refused: " + tooLong.string() + " is too long"), std::string::npos)
            << reason;
      }
      EXPECT_FALSE(std::filesystem::exists(longCache)) << "a folder too long for the socket is not made";
    }
  }
  // Without a socket name the length is not judged.
  EXPECT_TRUE(std::holds_alternative<std::filesystem::path>(RuntimeFolder::locate(tooLong.string(), shortCache, uid)));
}

// Launches with the same identity and configuration folders must meet at one socket, and a change
// to either folder must lead to another. A trailing slash does not make a different folder, so the
// name must not change with it.
TEST(InstanceChannel, KeyFollowsBothFolders) {
  const auto a = InstanceChannel::socketName("/home/u/.local/share/FarHand", "/home/u/.config");
  EXPECT_EQ(a, InstanceChannel::socketName("/home/u/.local/share/FarHand/", "/home/u/.config"));
  EXPECT_NE(a, InstanceChannel::socketName("/tmp/dev-identity", "/home/u/.config"));
  EXPECT_NE(a, InstanceChannel::socketName("/home/u/.local/share/FarHand", "/tmp/config"));
  EXPECT_TRUE(a.startsWith("tamberlowen-") && a.endsWith(".socket"));
}

// Holds a server at a path of its own and records what it emits. The constructor does not listen,
// so a test can first look at the state without an instance.
struct ServerFixture {
  explicit ServerFixture(InstanceServer::Options options = {}) {
    testing::testApplication();
    // The fixture always sets the path itself; tests pass options only for the other settings.
    options.socketPath = path;
    server = std::make_unique<InstanceServer>(options);
    // The handlers write into this object, so the fixture has to stay where it was built.
    QObject::connect(server.get(), &InstanceServer::argumentsReceived,
                     [this](const QStringList &arguments) { received.push_back(arguments); });
    QObject::connect(server.get(), &InstanceServer::clientRefused, [this](const QString &) { ++refused; });
  }
  // A later launch, on its own thread (the client blocks until the server answers).
  InstanceChannel::SendResult send(const QStringList &arguments) {
    // The client waits for an answer that the server can give only while this thread's event loop
    // runs. Called directly, it would block that loop and run out its 3 s. The references stay
    // valid because get waits for the thread to end.
    auto result = std::async(std::launch::async, [&] { return InstanceChannel::send(path, arguments, 3s); });
    testing::runUntil([&] { return result.wait_for(0s) == std::future_status::ready; }, 10s);
    return result.get();
  }
  // The order matters: path is built from folder, and on the way out the server is destroyed
  // before the folder is removed under it.
  QTemporaryDir folder;
  QString path = folder.path() + QStringLiteral("/tamberlowen-test.socket");
  std::unique_ptr<InstanceServer> server;
  std::vector<QStringList> received;
  // Counts refusals, so a test can ask for exactly one per bad client, or none.
  int refused = 0;
};

// Follows one server from before it listens through closing and reopening. The received list grows
// all the way, so later indexes count the earlier deliveries too.
TEST(InstanceServer, HandsArgumentsToTheRunningInstance) {
  ServerFixture fixture;
  // A direct call is fine while nobody listens, as there is no answer to wait for.
  EXPECT_EQ(InstanceChannel::send(fixture.path, {}, 1s), InstanceChannel::SendResult::noInstance);
  ASSERT_EQ(fixture.server->listen(), InstanceServer::ListenResult::listening);
  struct stat status {};
  ASSERT_EQ(::stat(fixture.path.toLocal8Bit().constData(), &status), 0);
  // The mask picks the group and other bits, all of which must be off.
  EXPECT_EQ(status.st_mode & 0077, 0u) << "only this user may connect";

  const QStringList url{QStringLiteral("tamberlowen://link?nonce=n&code=c")};
  EXPECT_EQ(fixture.send(url), InstanceChannel::SendResult::delivered);
  // A launch without arguments is delivered as well and arrives as an empty list, so the instance
  // still learns of it.
  EXPECT_EQ(fixture.send({}), InstanceChannel::SendResult::delivered);
  ASSERT_TRUE(testing::runUntil([&] { return fixture.received.size() == 2; }, 5s));
  EXPECT_EQ(fixture.received[0], url);
  EXPECT_EQ(fixture.received[1], QStringList{});

  // A second server for the same path finds the live one and leaves it alone.
  InstanceServer second({.socketPath = fixture.path});
  // Finding a live server must not unlink its socket file; the next send proves that the first
  // server can still be reached by name.
  EXPECT_EQ(second.listen(), InstanceServer::ListenResult::anotherInstanceRuns);
  EXPECT_EQ(fixture.send({QStringLiteral("again")}), InstanceChannel::SendResult::delivered);

  // Closing frees the name; reopening takes it again.
  fixture.server->close();
  // The file itself must be gone, and the next launch then sees no instance rather than a failure.
  EXPECT_FALSE(QFile::exists(fixture.path));
  EXPECT_EQ(InstanceChannel::send(fixture.path, {}, 1s), InstanceChannel::SendResult::noInstance);
  EXPECT_EQ(fixture.server->reopen(), InstanceServer::ListenResult::listening);
  EXPECT_EQ(fixture.send({QStringLiteral("back")}), InstanceChannel::SendResult::delivered);
  // Four by now: the link, the empty list, "again" and "back", which is therefore at index 3.
  ASSERT_TRUE(testing::runUntil([&] { return fixture.received.size() == 4; }, 5s));
  EXPECT_EQ(fixture.received[3], QStringList{QStringLiteral("back")});
  EXPECT_EQ(fixture.refused, 0);
}

// The limit counts the encoded message, not the bare argument, and a message of exactly messageCap
// still passes. The letter a takes one byte and needs no escaping, so characters and bytes agree.
TEST(InstanceServer, ArgumentsOverTheCapAreToldTooLongAndNotSent) {
  ServerFixture fixture;
  // The JSON array around one string: two brackets, two quotes and the line feed.
  const auto argumentOf = [](qsizetype messageSize) { return QStringList{QString(messageSize - 5, QLatin1Char('a'))}; };
  // Checks the helper's arithmetic first; if the encoding gained a byte, the cases around the
  // limit below would no longer sit on it.
  ASSERT_EQ(InstanceChannel::encode(argumentOf(InstanceChannel::messageCap)).size(), InstanceChannel::messageCap);
  EXPECT_EQ(InstanceChannel::send(fixture.path, argumentOf(InstanceChannel::messageCap + 1), 1s),
            InstanceChannel::SendResult::noInstance)
      << "without an instance the length does not matter: the launch becomes the instance";
  ASSERT_EQ(fixture.server->listen(), InstanceServer::ListenResult::listening);
  // The sender finds this out itself once it knows that an instance is there. The server sees no
  // oversized message, which is why its refusal count stays at zero.
  EXPECT_EQ(fixture.send(argumentOf(InstanceChannel::messageCap + 1)), InstanceChannel::SendResult::tooLong);
  EXPECT_EQ(fixture.send(argumentOf(InstanceChannel::messageCap)), InstanceChannel::SendResult::delivered);
  ASSERT_TRUE(testing::runUntil([&] { return fixture.received.size() == 1; }, 5s));
  EXPECT_EQ(fixture.received[0], argumentOf(InstanceChannel::messageCap));
  EXPECT_EQ(fixture.refused, 0) << "the long one was never sent";
}

TEST(InstanceServer, RefusesAnotherUser) {
  // The server expects the next uid, so this very process counts as a stranger and no second
  // account is needed.
  ServerFixture fixture({.expectedUid = ::getuid() + 1});
  ASSERT_EQ(fixture.server->listen(), InstanceServer::ListenResult::listening);
  EXPECT_EQ(fixture.send({QStringLiteral("tamberlowen://link?nonce=n&code=c")}), InstanceChannel::SendResult::failed);
  ASSERT_TRUE(testing::runUntil([&] { return fixture.refused == 1; }, 5s));
  // A message that must not arrive cannot be waited for, so the event loop runs a little longer to
  // give a wrongly accepted one time to show up.
  testing::runFor(100ms);
  EXPECT_TRUE(fixture.received.empty());
}

// The small cap and the short patience bring both limits within reach: 200 bytes exceed 64, and
// the unfinished text of 14 bytes stays below the cap, so only the 500 ms can end it.
TEST(InstanceServer, RefusesMoreThanTheCapAndBadData) {
  ServerFixture fixture({.readCap = 64, .clientPatience = 500ms});
  ASSERT_EQ(fixture.server->listen(), InstanceServer::ListenResult::listening);
  const struct {
    const char *name;
    QByteArray bytes;
  } cases[] = {
      {"too much", QByteArray(200, 'x')},
      {"not a list", QByteArray("{\"a\": 1}\n")},
      {"not strings", QByteArray("[1, 2]\n")},
      {"never finishes", QByteArray("[\"tamberlowen:")},
  };
  int expected = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A bare socket is used because InstanceChannel::send would encode the arguments properly, and
    // these bytes could not be sent through it.
    QLocalSocket client;
    client.connectToServer(fixture.path);
    ASSERT_TRUE(client.waitForConnected(2000));
    client.write(c.bytes);
    client.flush();
    ++expected;
    // The count is cumulative, so each row must add its own refusal. The 5 s leave ample room for
    // the row that is refused only when the patience runs out.
    ASSERT_TRUE(testing::runUntil([&] { return fixture.refused == expected; }, 5s));
  }
  EXPECT_TRUE(fixture.received.empty());
}

TEST(InstanceServer, ReplacesTheSocketOfACrashedInstance) {
  ServerFixture fixture;
  // A socket file nobody listens on, as a crashed instance leaves it.
  const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray path = fixture.path.toLocal8Bit();
  // The address was zeroed above, so the copied path is followed by the zero that ends it.
  std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
  ASSERT_EQ(::bind(descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  ::close(descriptor);
  ASSERT_TRUE(QFile::exists(fixture.path));

  // A dead socket file has to count as no instance. Reported as a failure, it would keep a launch
  // from taking over.
  EXPECT_EQ(InstanceChannel::send(fixture.path, {}, 1s), InstanceChannel::SendResult::noInstance);
  // A plain bind fails while the file exists, so listen has to clear the dead one away first, yet
  // must leave a live one alone, as shown further up.
  ASSERT_EQ(fixture.server->listen(), InstanceServer::ListenResult::listening);
  EXPECT_EQ(fixture.send({QStringLiteral("x")}), InstanceChannel::SendResult::delivered);
}

// After a failed relaunch the gate takes the lock and the socket again, or says why it could not.
TEST(InstanceServerGate, ReopeningSaysWhyThisProcessIsNotTheInstanceAgain) {
  ServerFixture fixture;
  // The lock is a file of its own beside the socket. The gate gives up both together and has to
  // win both back.
  InstanceLock lock(std::filesystem::path(fixture.folder.path().toStdString()) / "tamberlowen-test.lock");
  ASSERT_EQ(lock.take(), InstanceLock::Result::taken);
  ASSERT_EQ(fixture.server->listen(), InstanceServer::ListenResult::listening);
  InstanceServerGate gate(*fixture.server, &lock);

  // Another launch took the lock while it was free.
  gate.closeInstanceServer();
  // The closed gate has let go of the lock, or this take would fail. Two lock objects on one file
  // must shut each other out even within one process, which lets the test stand in for a second
  // launch.
  InstanceLock another(lock.file());
  ASSERT_EQ(another.take(), InstanceLock::Result::taken);
  // Nobody listens at the socket here, so the lock alone decides, and the reason must name it.
  EXPECT_EQ(gate.reopenInstanceServer(), std::string("another launch holds the instance lock"));
  EXPECT_FALSE(lock.isHeld());

  // Another instance answers at the socket.
  another.release();
  // Now it is the other way round: the lock is free and the socket is taken, so the reason has to
  // change.
  InstanceServer other({.socketPath = fixture.path});
  ASSERT_EQ(other.listen(), InstanceServer::ListenResult::listening);
  EXPECT_EQ(gate.reopenInstanceServer(), std::string("another instance answers at the socket"));

  // Both free again: this process is the instance once more.
  other.close();
  // Closing again brings the gate back to a known start, whatever the failed reopening left in
  // place.
  gate.closeInstanceServer();
  EXPECT_EQ(gate.reopenInstanceServer(), std::nullopt);
  EXPECT_TRUE(lock.isHeld());
  EXPECT_TRUE(fixture.server->isListening());
}

// Claiming has three outcomes here: the launch becomes the instance, hands its arguments over, or
// gives up. The lock decides who is the instance; the socket only carries the arguments.
TEST(InstanceClaim, TheLockHolderIsTheInstanceAndALaunchThatCannotReachItGivesUp) {
  testing::testApplication();
  QTemporaryDir root;
  const std::filesystem::path folder = root.path().toStdString();
  const QString name = QStringLiteral("tamberlowen-0123456789abcdef.socket");
  // The lock's name differs from the socket's in its ending alone, so both follow the same key.
  EXPECT_EQ(InstanceClaim::lockName(name), QStringLiteral("tamberlowen-0123456789abcdef.lock"));

  // With the lock free, the claim returns a server that already listens and a lock that is held.
  // Both live in the result, so first must be kept as long as this instance is to last.
  auto first = InstanceClaim::claim(folder, name, {}, 300ms);
  ASSERT_EQ(first.outcome, InstanceClaim::Outcome::instance) << first.error.toStdString();
  ASSERT_TRUE(first.server && first.server->isListening());
  ASSERT_TRUE(first.lock && first.lock->isHeld());
  std::vector<QStringList> received;
  QObject::connect(first.server.get(), &InstanceServer::argumentsReceived,
                   [&](const QStringList &arguments) { received.push_back(arguments); });

  // A later launch (on its own thread: it blocks until the instance answers) hands its link over.
  const QStringList link{QStringLiteral("tamberlowen://link?nonce=n&code=c")};
  // The patience is how long a launch keeps trying to reach the holder of the lock. The 20 s below
  // only bound the test.
  const auto later = [&](std::chrono::milliseconds patience) {
    auto result = std::async(std::launch::async, [&] { return InstanceClaim::claim(folder, name, link, patience); });
    testing::runUntil([&] { return result.wait_for(0s) == std::future_status::ready; }, 20s);
    return result.get();
  };
  EXPECT_EQ(later(300ms).outcome, InstanceClaim::Outcome::handedOver);
  ASSERT_TRUE(testing::runUntil([&] { return received.size() == 1; }, 5s));
  EXPECT_EQ(received[0], link);

  // The instance holds the lock but does not answer (its socket is gone, or it is still starting):
  // the launch neither hands over nor becomes a second instance.
  first.server->close();
  const auto unreachable = later(300ms);
  EXPECT_EQ(unreachable.outcome, InstanceClaim::Outcome::unreachable);
  EXPECT_FALSE(unreachable.server);
  // The result may carry no lock object or one that is not held; both mean that this launch did
  // not become the instance.
  EXPECT_FALSE(unreachable.lock && unreachable.lock->isHeld());

  // Once the lock is free, the next launch is the instance.
  first.lock->release();
  // Runs on this thread, since a claim that finds the lock free has nobody to wait for. The closed
  // server in first does not stand in its way.
  auto next = InstanceClaim::claim(folder, name, {}, 300ms);
  EXPECT_EQ(next.outcome, InstanceClaim::Outcome::instance);
}

}  // namespace
}  // namespace farhand::platform
