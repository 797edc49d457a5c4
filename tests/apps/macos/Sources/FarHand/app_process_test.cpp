// The real application on a private X display and private session bus: its window, one instance
// per session, closing with and without a tray item, and the tray item's panel. The tray is a fake
// StatusNotifierWatcher registered by this test; the test activates the item the application
// registers with it, as a desktop's panel does on a click.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QProcess>
#include <QFile>
#include <QImage>
#include <QObject>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QUrl>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "AppProcess.h"
#include "AppTestSupport.h"
#include "FarHandCore/Identity/IdentityFileStore.h"
#include "FarHandCore/Identity/IdentityStore.h"
#include "FarHandCore/Identity/InMemoryDeviceKeyStore.h"
#include "TolvaneDesign/Tokens/TolvaneAppearance.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "SessionProcess.h"
#include "TestService.h"
#include "TurnServer.h"

namespace farhand {
namespace {

using namespace std::chrono_literals;
using testing::AppHome;
using testing::AppProcess;
using testing::isVisible;
using testing::runTool;
using testing::runUntil;

const QString application = QStringLiteral(TAMBERLOWEN_DEV_PATH);

std::size_t occurrences(const std::string &text, const std::string &part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}
const QString wmClose = QStringLiteral(FH_WM_CLOSE_PATH);
const QString grabTool = QStringLiteral(FH_GRAB_PATH);

// Pixels of `image` inside `rect` within `tolerance` of `colour` on every channel.
int pixelsNear(const QImage &image, const QRect &rect, const QColor &colour, int tolerance) {
  int n = 0;
  const QRect inside = rect & image.rect();
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      n += std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
           std::abs(c.blue() - colour.blue()) <= tolerance;
    }
  return n;
}

// The local UDP ports of the sockets process `pid` holds open (from its descriptors and the
// kernel's socket tables); the ports it reaches a relay from.
std::set<int> udpPortsOf(qint64 pid) {
  namespace fs = std::filesystem;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::set<std::string> inodes;
  std::error_code error;
  for (const auto &entry : fs::directory_iterator(proc + "/fd", error)) {
    std::error_code unreadable;
    const std::string target = fs::read_symlink(entry.path(), unreadable).string();
    if (target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
  }
  std::set<int> ports;
  for (const char *table : {"/net/udp", "/net/udp6"}) {
    std::ifstream lines(proc + table);
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      if (inodes.contains(inode)) ports.insert(std::stoi(local.substr(local.rfind(':') + 1), nullptr, 16));
    }
  }
  return ports;
}

// One relay allocation as coturn's verbose log tells it.
struct Allocation {
  std::string id;
  bool refreshedToZero = false;
  bool deleted = false;
  int clientPort = 0;  // known once the relay closed it
};

std::vector<Allocation> allocationsIn(const std::string &log) {
  std::vector<Allocation> allocations;
  static const std::regex made("session ([0-9]+): new,");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), made); it != std::sregex_iterator(); ++it) {
    Allocation allocation{(*it)[1].str()};
    const std::string session = "session " + allocation.id + ": ";
    allocation.refreshedToZero = std::regex_search(log, std::regex(session + "refreshed, [^\n]*lifetime=0\n"));
    allocation.deleted = log.find(session + "delete:") != std::string::npos;
    std::smatch closed;
    if (std::regex_search(log, closed, std::regex(session + "closed [^\n]*remote [0-9.]+:([0-9]+)")))
      allocation.clientPort = std::stoi(closed[1].str());
    allocations.push_back(allocation);
  }
  return allocations;
}

// The texts of the visible widgets inside the first visible widget named `objectName`, itself
// included, in the dump's order (depth first; each entry names its parent's index).
std::vector<std::string> textsInside(const nlohmann::json &tree, const std::string &objectName) {
  std::vector<std::string> texts;
  std::set<int> inside;
  for (int index = 0; index < static_cast<int>(tree.size()); ++index) {
    const auto &widget = tree[static_cast<std::size_t>(index)];
    if (!isVisible(widget)) continue;
    const bool root = inside.empty() && widget.value("objectName", std::string()) == objectName;
    if (!root && !inside.contains(widget.value("parent", -1))) continue;
    inside.insert(index);
    if (const auto text = widget.value("text", std::string()); !text.empty()) texts.push_back(text);
  }
  return texts;
}

// Every visible text of the dump that holds `part`.
std::vector<std::string> visibleTextsWith(const nlohmann::json &tree, const std::string &part) {
  std::vector<std::string> found;
  for (const auto &widget : tree)
    if (isVisible(widget) && widget.value("text", std::string()).find(part) != std::string::npos)
      found.push_back(widget.value("objectName", std::string()) + ": " + widget.value("text", std::string()));
  return found;
}

class FakeStatusNotifierWatcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

 public:
  bool hostRegistered() const { return true; }
  int protocolVersion() const { return 0; }
  QStringList items() const { return items_; }

 public slots:
  void RegisterStatusNotifierItem(const QString &service, const QDBusMessage &message) {
    // An item names its bus name, or only its path (then the caller's name is the service).
    items_ << (service.startsWith(QLatin1Char('/')) ? message.service() + service : service);
  }
  void RegisterStatusNotifierHost(const QString &) {}

 signals:
  void StatusNotifierItemRegistered(const QString &service);
  void StatusNotifierItemUnregistered(const QString &service);
  void StatusNotifierHostRegistered();

 private:
  QStringList items_;
};

class AppOnDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::testApplication();
    ASSERT_FALSE(qgetenv("DISPLAY").isEmpty()) << "runs under with-xvfb.sh";
    ASSERT_TRUE(service.listen());
  }
  std::unique_ptr<AppProcess> start(const QStringList &arguments = {}) {
    return std::make_unique<AppProcess>(application, home.environment(service.port()), home.treeFile(), arguments);
  }
  // Registers the fake tray on the session bus before the application starts.
  void provideTray() {
    ASSERT_TRUE(trayBus.isConnected()) << "runs under with-private-buses.sh";
    ASSERT_TRUE(trayBus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties |
                                           QDBusConnection::ExportAllSignals));
    ASSERT_TRUE(trayBus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
  }
  // Clicks the tray item as a panel does: the given one, or the first registered.
  void activateTrayItem(QString item = {}) {
    if (item.isEmpty()) {
      ASSERT_TRUE(runUntil([&] { return !watcher.items().isEmpty(); }, 20s)) << "the application registered no tray item";
      item = watcher.items().first();
    }
    QString serviceName = item;
    QString path = QStringLiteral("/StatusNotifierItem");
    if (const auto slash = item.indexOf(QLatin1Char('/')); slash > 0) {
      serviceName = item.left(slash);
      path = item.mid(slash);
    }
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, path, QStringLiteral("org.kde.StatusNotifierItem"),
                                                      QStringLiteral("Activate"));
    call << 10 << 10;
    const QDBusMessage reply = trayBus.call(call, QDBus::Block, 5000);
    ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
  }
  void closeLikeAWindowManager(AppProcess &app) {
    const auto window = app.awaitWidget("mainWindow", [](const auto &w) { return isVisible(w) && w.contains("windowId"); });
    ASSERT_TRUE(window);
    const auto result = runTool(wmClose, {QString::number((*window)["windowId"].template get<std::uint64_t>())});
    ASSERT_EQ(result.exitCode, 0) << result.error;
  }
  static void click(const nlohmann::json &widget) {
    const int x = widget["x"].get<int>() + widget["width"].get<int>() / 2;
    const int y = widget["y"].get<int>() + widget["height"].get<int>() / 2;
    const auto result = runTool(QStringLiteral("xdotool"),
                                {QStringLiteral("mousemove"), QString::number(x), QString::number(y),
                                 QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_EQ(result.exitCode, 0) << result.error;
  }
  static void movePointer(int x, int y) {
    const auto result = runTool(QStringLiteral("xdotool"),
                                {QStringLiteral("mousemove"), QString::number(x), QString::number(y)});
    ASSERT_EQ(result.exitCode, 0) << result.error;
  }
  // A live session's toolbar button where a click meets it. The toolbar hides 3.5 s after the pointer
  // last moved over the stage and moves down into place as it fades back in, and its buttons shift
  // when its status line changes (from "Connected" to "Live" at the first picture; a development
  // build adds the remote display's size): the pointer is moved into the stage's top band until the
  // toolbar rests 12 below the stage's top, its status starts with "Live", and the button has kept
  // its place for longer than two writes of the widget tree.
  static std::optional<nlohmann::json> liveToolbarButton(AppProcess &app, const std::string &button) {
    const auto stage = app.widget("remoteScreen");
    if (!stage) return std::nullopt;
    const int left = (*stage)["x"].get<int>();
    const int top = (*stage)["y"].get<int>();
    const auto inPlace = [&]() -> std::optional<nlohmann::json> {
      const auto tree = app.widgets();
      const auto bar = testing::findWidget(tree, "sessionToolbar");
      if (!bar || !isVisible(*bar) || (*bar)["y"].get<int>() != top + 12) return std::nullopt;
      const auto status = textsInside(tree, "sessionStatus");
      if (status.empty() || !status.front().starts_with("Live")) return std::nullopt;
      return testing::findWidget(tree, button);
    };
    for (int attempt = 0; attempt < 20; ++attempt) {
      movePointer(left + 40, top + 20 + attempt % 10);
      if (auto found = testing::awaitSteady(inPlace, isVisible, 2s, 700ms)) return found;
    }
    return std::nullopt;
  }
  // Watches the application's window until its connect screen shows a failure banner (bounded),
  // handing `watch` every widget tree on the way; whether a banner came.
  static bool awaitConnectErrorBanner(AppProcess &app, const std::function<void(const nlohmann::json &)> &watch,
                                      std::chrono::milliseconds patience) {
    return runUntil(
        [&] {
          const auto tree = app.widgets();
          watch(tree);
          return !textsInside(tree, "connectErrorBanner").empty();
        },
        patience);
  }
  static bool showsRemoteScreen(const nlohmann::json &tree) {
    const auto screen = testing::findWidget(tree, "remoteScreen");
    return screen && isVisible(*screen);
  }
  // The window as the X server shows it.
  QImage grab(const nlohmann::json &window) const {
    const QString file = home.path("grab.png");
    QFile::remove(file);
    const auto result = runTool(grabTool, {QStringLiteral("--window"),
                                           QString::number(window["windowId"].get<std::uint64_t>()), file});
    return result.exitCode == 0 ? QImage(file) : QImage();
  }
  // The rectangle of `widget` inside `window`, both from the widget tree.
  static QRect within(const nlohmann::json &widget, const nlohmann::json &window) {
    return {widget["x"].get<int>() - window["x"].get<int>(), widget["y"].get<int>() - window["y"].get<int>(),
            widget["width"].get<int>(), widget["height"].get<int>()};
  }
  // The Device ID the application's identity file holds now; empty before there is one.
  std::string deviceID() const {
    QFile file(home.path("identity") + QStringLiteral("/identity.json"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const auto json = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    return json.is_object() ? json.value("deviceId", std::string()) : std::string();
  }
  // Waits until the application is signed in to the service under its Device ID.
  bool awaitAuthenticated() {
    return runUntil([&] { return !deviceID().empty() && service.isOnline(deviceID()); }, 30s);
  }
  void key(const nlohmann::json &window, const char *name) {
    const QString id = QString::number(window["windowId"].get<std::uint64_t>());
    ASSERT_EQ(runTool(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), id}).exitCode, 0);
    ASSERT_EQ(runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(name)}).exitCode, 0);
  }
  // Makes the host's identity before it starts, so the test knows its access code, and turns on
  // unattended access, so the host admits a controller without asking. Answers the access code.
  std::string makeUnattendedHost() {
    std::string accessCode;
    {
      InMemoryDeviceKeyStore deviceKeys;
      IdentityStore identity(IdentityFileStore(home.path("identity").toStdString()), deviceKeys);
      accessCode = identity.accessCode();
    }
    QFile settings(home.path("identity") + QStringLiteral("/host-settings.json"));
    EXPECT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("{\"unattendedAccess\":true}");
    settings.close();
    settings.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return accessCode;
  }
  // A second application in its own folders, as controller, connecting by itself to the host with
  // that Device ID (this test's application unless one is named); `extra` is added to its
  // environment.
  std::unique_ptr<AppProcess> startController(const AppHome &controllerHome, const std::string &accessCode,
                                              const std::optional<std::string> &hostDeviceID = std::nullopt,
                                              const QProcessEnvironment &extra = {}) {
    QDir().mkpath(controllerHome.path("config") + QStringLiteral("/FarHand"));
    QFile settings(controllerHome.path("config") + QStringLiteral("/FarHand/FarHand.ini"));
    EXPECT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[General]\nfh.role=controller\n");
    settings.close();
    auto environment = controllerHome.environment(service.port());
    environment.insert(QStringLiteral("TOLVANE_DEV_AUTO_CONNECT"),
                       QString::fromStdString(hostDeviceID.value_or(deviceID()) + ":" + accessCode));
    environment.insert(extra);
    return std::make_unique<AppProcess>(application, environment, controllerHome.treeFile());
  }
  // What makes an application log each remote frame it paints ("remote frame painted:").
  static QProcessEnvironment frameTimes() {
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("TOLVANE_DEV_FRAME_TIMES"), QStringLiteral("1"));
    return environment;
  }
  // The remote frames an application started with frameTimes() has painted so far.
  static std::size_t paintedFrames(const AppProcess &app) { return occurrences(app.output, "remote frame painted:"); }
  static bool liveWithChannels(const testing::SessionProcess &host) {
    return host.lastProperty("phase") == nlohmann::json("live") &&
           host.lastProperty("dataChannelsOpen") == nlohmann::json(true);
  }
  // A headless fh-session host streaming its test picture (no relay offered) and a second
  // application, in `controllerHome`, connected to it as controller: it has painted a picture, and
  // the host is live with its data channels open. A step that does not come fails the test.
  struct LiveFhSession {
    std::unique_ptr<testing::SessionProcess> host;
    std::unique_ptr<AppProcess> controller;
    std::string hostID;
  };
  void startLiveFhSession(const AppHome &controllerHome, LiveFhSession &session) {
    session.host = std::make_unique<testing::SessionProcess>(
        "host", service.port(),
        QStringList{QStringLiteral("--pin-loopback"), QStringLiteral("--unattended"), QStringLiteral("--synthetic")},
        testing::SessionProcess::Environment{{"DISPLAY", ""}, {"FH_DEBUG", "1"}});
    testing::SessionProcess &host = *session.host;
    ASSERT_TRUE(host.await("event", "authenticated"));
    const auto id = host.ask("print-device-id");
    const auto code = host.ask("print-access-code");
    ASSERT_TRUE(id && code);
    session.hostID = id->at("deviceID").get<std::string>();
    session.controller =
        startController(controllerHome, code->at("accessCode").get<std::string>(), session.hostID, frameTimes());
    AppProcess &controller = *session.controller;
    ASSERT_TRUE(controller.awaitWidget("remoteScreen", isVisible, 40s)) << controller.error;
    ASSERT_TRUE(runUntil([&] { return paintedFrames(controller) > 0; }, 20s)) << "no picture was painted";
    ASSERT_TRUE(runUntil([&] { return liveWithChannels(host); }, 20s));
  }
  int framesOfType(const std::string &type) const {
    int count = 0;
    for (const auto &frame : service.receivedFrames()) {
      const auto json = nlohmann::json::parse(frame.text, nullptr, false);
      if (json.is_object() && json.value("type", std::string()) == type) ++count;
    }
    return count;
  }
  int registrations() const { return framesOfType("register"); }

  testservice::TestService service;
  AppHome home;
  QDBusConnection trayBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-tray"));
  FakeStatusNotifierWatcher watcher;
};

TEST_F(AppOnDisplay, WindowAppearsAndASecondLaunchHandsItsLinkOver) {
  auto app = start();
  const auto window = app->awaitWidget("mainWindow", isVisible);
  ASSERT_TRUE(window) << app->error;
  EXPECT_EQ((*window)["text"], "Tamberlowen");
  EXPECT_EQ((*window)["width"], 920);
  EXPECT_EQ((*window)["height"], 600);
  ASSERT_TRUE(app->awaitWidget("mainWindow", [](const auto &w) { return w.contains("windowId"); }));
  const auto hints = runTool(QStringLiteral("xprop"), {QStringLiteral("-id"),
                                                        QString::number((*app->widget("mainWindow"))["windowId"].get<std::uint64_t>()),
                                                        QStringLiteral("WM_NORMAL_HINTS")});
  EXPECT_NE(hints.output.find("minimum size: 720 by 520"), std::string::npos) << hints.output;
  ASSERT_TRUE(app->awaitWidget("roleSwitch", isVisible));
  EXPECT_EQ(testing::foreignTexts(app->widgets()), std::vector<std::string>{});
  ASSERT_TRUE(awaitAuthenticated()) << app->error;
  EXPECT_EQ(registrations(), 1);

  // A second launch in the same session hands its link over and ends.
  AppProcess second(application, home.environment(service.port()), home.treeFile() + QStringLiteral(".second"),
                    {QStringLiteral("tamberlowen://link?nonce=n&code=c")});
  EXPECT_EQ(second.awaitExit(20s), 0) << second.error;
  EXPECT_TRUE(runUntil([&] { return app->logged("url: opened tamberlowen://link"); }, 10s)) << app->error;
  EXPECT_EQ(app->error.find("nonce=n"), std::string::npos);
  EXPECT_EQ(app->error.find("code=c"), std::string::npos);
  EXPECT_FALSE(QFile::exists(home.treeFile() + QStringLiteral(".second"))) << "the second launch built no window";
  EXPECT_TRUE(app->running());
  EXPECT_EQ(registrations(), 1) << "the second launch did no work";
  EXPECT_EQ(service.liveConnections().size(), 1u);

  // The sign-in callback is "tamberlowen://link" exactly as written: a link with the scheme or the
  // host in other letters reaches the application but is not judged as a callback, while the
  // lower-case one is (with no sign-in running, it is ignored with a log line).
  const auto ignoredCallbacks = [&] {
    app->logged("");
    return occurrences(app->error, "account: ignored a link callback");
  };
  ASSERT_TRUE(runUntil([&] { return ignoredCallbacks() == 1; }, 10s)) << app->error;
  for (const char *link : {"TAMBERLOWEN://link?nonce=n&code=c", "tamberlowen://LINK?nonce=n&code=c",
                           "tamberlowen://link?nonce=n&code=c"}) {
    SCOPED_TRACE(link);
    const auto opened = occurrences(app->error, "url: opened tamberlowen://link");
    AppProcess later(application, home.environment(service.port()), home.treeFile() + QStringLiteral(".later"),
                     {QString::fromLatin1(link)});
    EXPECT_EQ(later.awaitExit(20s), 0) << later.error;
    EXPECT_TRUE(runUntil([&] {
      app->logged("");
      return occurrences(app->error, "url: opened tamberlowen://link") > opened;
    }, 10s)) << app->error;
  }
  // Each link's lines come in order: once the last one was opened, only its own verdict may be
  // still on its way.
  EXPECT_TRUE(runUntil([&] { return ignoredCallbacks() >= 2; }, 10s)) << app->error;
  EXPECT_EQ(ignoredCallbacks(), 2) << "only the exact spelling is a callback\n" << app->error;
}

TEST_F(AppOnDisplay, WithoutARuntimeFolderVariableTheCacheFolderIsUsedAndASquatterChangesNothing) {
  auto environment = home.environment(service.port());
  environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
  // Another user made the guessable folder in the shared temporary folder first.
  const QString temporary = home.path("home") + QStringLiteral("/tmp");
  QDir().mkpath(temporary);
  environment.insert(QStringLiteral("TMPDIR"), temporary);
  const QString squatted = temporary + QStringLiteral("/tamberlowen-runtime-") + QString::number(::getuid());
  QDir().mkpath(squatted);
  ::chmod(squatted.toLocal8Bit().constData(), 0777);
  if (::getuid() == 0) {
    ASSERT_EQ(::chown(squatted.toLocal8Bit().constData(), 65534, 65534), 0);
  }

  AppProcess app(application, environment, home.treeFile());
  ASSERT_TRUE(app.awaitWidget("mainWindow", isVisible)) << app.error;
  const QString folder = environment.value(QStringLiteral("XDG_CACHE_HOME")) + QStringLiteral("/tamberlowen");
  struct stat status {};
  ASSERT_EQ(::stat(folder.toLocal8Bit().constData(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0700u);
  EXPECT_EQ(status.st_uid, ::getuid());
  EXPECT_EQ(QDir(folder).entryList({QStringLiteral("tamberlowen-*.socket")}, QDir::System).size(), 1);
  EXPECT_EQ(QDir(folder).entryList({QStringLiteral("tamberlowen-*.lock")}, QDir::Files).size(), 1);
  EXPECT_TRUE(QDir(squatted).isEmpty(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot));

  // A second launch with a link reaches the first instance.
  AppProcess second(application, environment, home.treeFile() + QStringLiteral(".second"),
                    {QStringLiteral("tamberlowen://link?nonce=n&code=c")});
  EXPECT_EQ(second.awaitExit(20s), 0) << second.error;
  EXPECT_TRUE(runUntil([&] { return app.logged("url: opened tamberlowen://link"); }, 10s)) << app.error;
  EXPECT_FALSE(QFile::exists(home.treeFile() + QStringLiteral(".second"))) << "the second launch built no window";
  EXPECT_TRUE(app.running());
  // Another settings folder is another instance.
  auto elsewhere = environment;
  elsewhere.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path("home") + QStringLiteral("/other-config"));
  elsewhere.insert(QStringLiteral("TOLVANE_DEV_IDENTITY_DIR"), home.path("home") + QStringLiteral("/other-identity"));
  QDir().mkpath(home.path("home") + QStringLiteral("/other-identity"));
  AppProcess other(application, elsewhere, home.treeFile() + QStringLiteral(".other"));
  EXPECT_TRUE(other.awaitWidget("mainWindow", isVisible)) << other.error;
  EXPECT_TRUE(other.running());
}

TEST_F(AppOnDisplay, ARefusedRuntimeFolderFallsBackToOurOwnAndWithoutOneALaunchEnds) {
  // XDG_RUNTIME_DIR names a folder of another user (as root, one given to nobody; otherwise "/").
  auto environment = home.environment(service.port());
  QString foreign = QStringLiteral("/");
  if (::getuid() == 0) {
    foreign = home.path("home") + QStringLiteral("/foreign-runtime");
    QDir().mkpath(foreign);
    ::chmod(foreign.toLocal8Bit().constData(), 0700);
    ASSERT_EQ(::chown(foreign.toLocal8Bit().constData(), 65534, 65534), 0);
  }
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), foreign);

  // The lock and the socket live in our own folder in the cache folder; a second launch reaches
  // the first, so only one instance is ever on the service.
  AppProcess app(application, environment, home.treeFile());
  ASSERT_TRUE(app.awaitWidget("mainWindow", isVisible)) << app.error;
  ASSERT_TRUE(awaitAuthenticated()) << app.error;
  const QString folder = environment.value(QStringLiteral("XDG_CACHE_HOME")) + QStringLiteral("/tamberlowen");
  EXPECT_EQ(QDir(folder).entryList({QStringLiteral("tamberlowen-*.lock")}, QDir::Files).size(), 1) << app.error;
  AppProcess second(application, environment, home.treeFile() + QStringLiteral(".second"),
                    {QStringLiteral("tamberlowen://link?nonce=n&code=c")});
  EXPECT_EQ(second.awaitExit(20s), 0) << second.error;
  EXPECT_TRUE(runUntil([&] { return app.logged("url: opened tamberlowen://link"); }, 10s)) << app.error;
  EXPECT_FALSE(QFile::exists(home.treeFile() + QStringLiteral(".second"))) << "the second launch built no window";
  EXPECT_EQ(registrations(), 1) << "the second launch did no work";
  EXPECT_EQ(service.liveConnections().size(), 1u);
  EXPECT_TRUE(app.running());

  // Another session whose cache folder holds a "tamberlowen" folder others may write: no safe
  // folder at all, so the launch says so and ends before building anything.
  auto unsafe = environment;
  const QString cache = home.path("home") + QStringLiteral("/unsafe-cache");
  QDir().mkpath(cache + QStringLiteral("/tamberlowen"));
  ::chmod((cache + QStringLiteral("/tamberlowen")).toLocal8Bit().constData(), 0777);
  unsafe.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
  unsafe.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path("home") + QStringLiteral("/unsafe-config"));
  AppProcess refused(application, unsafe, home.treeFile() + QStringLiteral(".refused"));
  EXPECT_EQ(refused.awaitExit(20s), 1) << refused.error;
  EXPECT_NE(refused.error.find("Tamberlowen cannot start: it found no private folder for the lock that keeps it "
                               "running only once. ("),
            std::string::npos)
      << refused.error;
  EXPECT_FALSE(QFile::exists(home.treeFile() + QStringLiteral(".refused"))) << "no window";
  EXPECT_EQ(registrations(), 1);
}

TEST_F(AppOnDisplay, ARuntimeFolderTooLongForTheSocketFallsBackAndWithoutAShortOneALaunchEndsInWords) {
  // An owner-only folder of `length` characters inside the test's home: with a slash and the
  // socket's name ("tamberlowen-" and 16 hex digits ".socket", 35 characters), 71 makes a socket
  // path of 107, one more than a local socket's path may have.
  const auto folderOf = [&](const char *name, int length) {
    const QString parent = home.path("home") + QLatin1Char('/') + QLatin1String(name);
    const QString folder = parent + QLatin1Char('/') + QString(length - parent.size() - 1, QLatin1Char('x'));
    QDir().mkpath(folder);
    ::chmod(folder.toLocal8Bit().constData(), 0700);
    return folder;
  };
  ASSERT_LT(home.path("home").size(), 60) << "the test's home leaves no room for the lengths it needs";
  auto environment = home.environment(service.port());
  const QString runtime = folderOf("runtime", 71);
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);

  // The socket and the lock go to our own folder in the cache folder; one instance on the service.
  AppProcess app(application, environment, home.treeFile());
  ASSERT_TRUE(app.awaitWidget("mainWindow", isVisible)) << app.error;
  ASSERT_TRUE(awaitAuthenticated()) << app.error;
  const QString folder = environment.value(QStringLiteral("XDG_CACHE_HOME")) + QStringLiteral("/tamberlowen");
  EXPECT_EQ(QDir(folder).entryList({QStringLiteral("tamberlowen-*.socket")}, QDir::System).size(), 1) << app.error;
  EXPECT_TRUE(QDir(runtime).isEmpty(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot));
  AppProcess second(application, environment, home.treeFile() + QStringLiteral(".second"),
                    {QStringLiteral("tamberlowen://link?nonce=n&code=c")});
  EXPECT_EQ(second.awaitExit(20s), 0) << second.error;
  EXPECT_TRUE(runUntil([&] { return app.logged("url: opened tamberlowen://link"); }, 10s)) << app.error;
  EXPECT_FALSE(QFile::exists(home.treeFile() + QStringLiteral(".second"))) << "the second launch built no window";
  EXPECT_EQ(registrations(), 1);
  EXPECT_TRUE(app.running());

  // Another session whose cache folder is too long as well: the launch says why in its own words
  // and ends before building anything.
  auto cramped = environment;
  const QString cache = folderOf("cache", 59);  // "/tamberlowen/" and the socket's name: 107
  cramped.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
  cramped.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path("home") + QStringLiteral("/cramped-config"));
  AppProcess refused(application, cramped, home.treeFile() + QStringLiteral(".refused"));
  EXPECT_EQ(refused.awaitExit(20s), 1) << refused.error;
  EXPECT_NE(refused.error.find("Tamberlowen cannot start: it found no private folder for the lock that keeps it "
                               "running only once. (XDG_RUNTIME_DIR refused: " +
                               runtime.toStdString() +
                               " is too long for the instance socket in it (107 characters with the socket's "
                               "name, at most 106); " +
                               cache.toStdString() + "/tamberlowen is too long"),
            std::string::npos)
      << refused.error;
  EXPECT_EQ(refused.error.find("QLocalServer"), std::string::npos) << refused.error;
  EXPECT_FALSE(QFile::exists(home.treeFile() + QStringLiteral(".refused"))) << "no window";
  EXPECT_EQ(registrations(), 1);
}

TEST_F(AppOnDisplay, ALaunchThatCannotReachTheRunningInstanceSaysSo) {
  auto app = start();
  ASSERT_TRUE(app->awaitWidget("mainWindow", isVisible)) << app->error;
  // An argument over 16 KiB cannot be handed over: the launch says it is too long.
  AppProcess longer(application, home.environment(service.port()), home.treeFile() + QStringLiteral(".long"),
                    {QStringLiteral("tamberlowen://link?nonce=") + QString(17 * 1024, QLatin1Char('n'))});
  EXPECT_EQ(longer.awaitExit(30s), 1) << longer.error;
  EXPECT_NE(longer.error.find("Tamberlowen is already running, but this launch's arguments are too long to hand over "
                              "to it (more than 16 KiB).\n"),
            std::string::npos)
      << longer.error;
  EXPECT_FALSE(QFile::exists(home.treeFile() + QStringLiteral(".long"))) << "no second instance";

  // The instance's socket is gone (a cleaner emptied the folder); it still holds the lock.
  QDir runtime(home.path("runtime"));
  const auto sockets = runtime.entryList({QStringLiteral("tamberlowen-*.socket")}, QDir::System);
  ASSERT_EQ(sockets.size(), 1);
  ASSERT_TRUE(runtime.remove(sockets.first()));

  AppProcess second(application, home.environment(service.port()), home.treeFile() + QStringLiteral(".second"),
                    {QStringLiteral("tamberlowen://link?nonce=n&code=c")});
  EXPECT_EQ(second.awaitExit(30s), 1) << second.error;
  EXPECT_NE(second.error.find("Tamberlowen is already running, but this launch cannot reach it.\n"), std::string::npos)
      << second.error;
  EXPECT_FALSE(QFile::exists(home.treeFile() + QStringLiteral(".second"))) << "no second instance";
  EXPECT_TRUE(app->running());
}

TEST_F(AppOnDisplay, StaleTemporaryFilesOfInterruptedWritesAreRemovedAtStart) {
  const auto leftover = [](const QString &file, QFileDevice::Permissions permissions, std::chrono::seconds age) {
    QFile written(file);
    EXPECT_TRUE(written.open(QIODevice::WriteOnly));
    written.write("{\"half\":");
    written.close();
    written.setPermissions(permissions);
    EXPECT_TRUE(written.open(QIODevice::ReadWrite));
    written.setFileTime(QDateTime::currentDateTime().addSecs(-age.count()), QFileDevice::FileModificationTime);
    written.close();
    return file;
  };
  const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  const QString identity = home.path("identity");
  const QString settings = home.path("config") + QStringLiteral("/FarHand");
  QDir().mkpath(settings);
  const QString agedKey = leftover(identity + QStringLiteral("/.identity.json.tmp-0F8FAD5B-D9CB-469F-A165-70867728950E"),
                                   ownerOnly, 120s);
  // A young one whose writer was killed (nobody holds its lock) goes at once; one whose writer still
  // holds the lock stays, however young.
  const QString killedKey = leftover(
      identity + QStringLiteral("/.identity.json.tmp-2F8FAD5B-D9CB-469F-A165-70867728950E"), ownerOnly, 0s);
  const QString writingKey = leftover(
      identity + QStringLiteral("/.identity.json.tmp-1F8FAD5B-D9CB-469F-A165-70867728950E"), ownerOnly, 0s);
  const int writer = ::open(writingKey.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);
  const auto closeWriter = qScopeGuard([writer] { ::close(writer); });
  const QString agedSettings = leftover(settings + QStringLiteral("/FarHand.ini.aB3xYz"),
                                        ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther, 120s);
  const QString youngSettings = leftover(settings + QStringLiteral("/FarHand.ini.Qw9rT2"), ownerOnly, 0s);

  auto app = start();
  ASSERT_TRUE(app->awaitWidget("mainWindow", isVisible)) << app->error;
  EXPECT_FALSE(QFile::exists(agedKey));
  EXPECT_FALSE(QFile::exists(agedSettings));
  EXPECT_FALSE(QFile::exists(killedKey));
  EXPECT_TRUE(QFile::exists(writingKey));
  EXPECT_TRUE(QFile::exists(youngSettings));
  EXPECT_TRUE(app->logged("app: removed the stale temporary file .identity.json.tmp-0F8FAD5B-D9CB-469F-A165-70867728950E"))
      << app->error;
}

TEST_F(AppOnDisplay, WithoutATrayClosingTheWindowQuits) {
  auto app = start();
  closeLikeAWindowManager(*app);
  EXPECT_EQ(app->awaitExit(20s), 0) << app->error;
}

TEST_F(AppOnDisplay, WithATrayClosingKeepsTheProcessAndTheTrayBringsTheWindowBack) {
  provideTray();
  auto app = start();
  ASSERT_TRUE(app->awaitWidget("mainWindow", isVisible)) << app->error;
  closeLikeAWindowManager(*app);
  ASSERT_TRUE(app->awaitWidget("mainWindow", [](const auto &w) { return !isVisible(w); })) << app->error;
  EXPECT_TRUE(app->running());

  activateTrayItem();
  const auto open = app->awaitWidget("menuOpenAction", isVisible);
  ASSERT_TRUE(open) << "the panel did not open";
  EXPECT_EQ((*open)["text"], "Open Tamberlowen");
  click(*open);
  ASSERT_TRUE(app->awaitWidget("mainWindow", isVisible)) << "the same window came back";
  EXPECT_TRUE(app->awaitWidget("menuBarPanel", [](const auto &w) { return !isVisible(w); }));

  // The panel's Quit ends the process.
  activateTrayItem();
  const auto quit = app->awaitWidget("menuQuitAction", isVisible);
  ASSERT_TRUE(quit);
  click(*quit);
  EXPECT_EQ(app->awaitExit(20s), 0) << app->error;
}

TEST_F(AppOnDisplay, ConsentOverlayAnswersTheController) {
  // The host's identity is made first, so the test knows its access code.
  std::string accessCode;
  {
    InMemoryDeviceKeyStore deviceKeys;
    IdentityStore identity(IdentityFileStore(home.path("identity").toStdString()), deviceKeys);
    accessCode = identity.accessCode();
  }
  auto app = start();
  ASSERT_TRUE(awaitAuthenticated()) << app->error;
  const auto window = app->awaitWidget("mainWindow", [](const auto &w) { return isVisible(w) && w.contains("windowId"); });
  ASSERT_TRUE(window);
  // The window carries the application's icon for the desktop's title bar and switcher.
  const auto icon = runTool(QStringLiteral("xprop"), {QStringLiteral("-id"),
                                                      QString::number((*window)["windowId"].get<std::uint64_t>()),
                                                      QStringLiteral("_NET_WM_ICON")});
  EXPECT_NE(icon.output.find("Icon (64 x 64)"), std::string::npos) << icon.output << icon.error;

  testing::SessionProcess controller("controller", service.port(), {QStringLiteral("--pin-loopback")},
                                     {{QStringLiteral("DISPLAY"), QString()}, {QStringLiteral("FH_DEBUG"), QStringLiteral("0")}});
  ASSERT_TRUE(controller.await("event", "authenticated"));
  ASSERT_TRUE(controller.ask("connect " + deviceID() + " " + accessCode));

  // Early: Allow is held back; a click on it and Return change nothing.
  auto allow = app->awaitWidget("consentAllowButton", isVisible);
  ASSERT_TRUE(allow) << app->error << controller.standardOutput;
  ASSERT_TRUE(app->awaitWidget("consentOverlay", isVisible));
  if (!(*allow)["enabled"].get<bool>()) click(*allow);
  key(*window, "Return");
  EXPECT_TRUE(testing::foreignTexts(app->widgets()).empty());
  ASSERT_TRUE(app->awaitWidget("consentAllowButton", [](const auto &w) { return w.value("enabled", false); }));

  // Allow and the countdown pill are drawn whole on the X server once Allow is enabled: Allow's
  // accent fill and light label, the pill's tinted capsule and its text (the overlay fades in first,
  // and the pill's text changes every second, so look until all of it is there).
  {
    using TolvaneDesign::TolvaneColor;
    struct Seen {
      int allowFill = 0, allowLabel = 0, pillFill = 0, pillInk = 0, allowArea = 1, pillArea = 1;
      bool whole() const {
        return allowFill >= allowArea / 2 && allowLabel >= 20 && pillFill >= pillArea / 3 && pillInk >= 40;
      }
    } seen;
    QImage shown;
    const auto look = [&] {
      const auto tree = app->widgets();
      const auto shownWindow = testing::findWidget(tree, "mainWindow");
      const auto allowButton = testing::findWidget(tree, "consentAllowButton");
      const auto pill = testing::findWidget(tree, "consentCountdown");
      if (!shownWindow || !allowButton || !pill) return false;
      shown = grab(*shownWindow);
      if (shown.isNull()) return false;
      const QRect allowRect = within(*allowButton, *shownWindow);
      const QRect pillRect = within(*pill, *shownWindow);
      seen.allowArea = allowRect.width() * allowRect.height();
      seen.pillArea = pillRect.width() * pillRect.height();
      // Whichever appearance the desktop gives the window.
      for (const auto appearance : {TolvaneDesign::TolvaneAppearance::light, TolvaneDesign::TolvaneAppearance::dark}) {
        Seen here = seen;
        here.allowFill = pixelsNear(shown, allowRect, TolvaneColor::accent.resolve(appearance), 8);
        here.allowLabel = pixelsNear(shown, allowRect, TolvaneColor::onAccent.resolve(appearance), 40);
        here.pillFill = pixelsNear(shown, pillRect, TolvaneColor::attentionSoft.resolve(appearance), 8);
        here.pillInk = pixelsNear(shown, pillRect, TolvaneColor::attention.resolve(appearance), 40);
        if (here.whole() || appearance == TolvaneDesign::TolvaneAppearance::light) seen = here;
        if (here.whole()) return true;
      }
      return false;
    };
    EXPECT_TRUE(runUntil(look, 10s)) << "Allow fill " << seen.allowFill << "/" << seen.allowArea << ", label "
                                     << seen.allowLabel << "; pill fill " << seen.pillFill << "/" << seen.pillArea
                                     << ", text " << seen.pillInk;
    if (::testing::Test::HasFailure() && !shown.isNull()) shown.save(home.path("consent-on-x.png"));
  }
  key(*window, "Return");
  EXPECT_TRUE(app->widget("consentOverlay").value_or(nlohmann::json{}).value("visible", false))
      << "the prompt is still waiting";
  EXPECT_TRUE(controller.events("connectFailed").empty());
  EXPECT_NE(controller.lastProperty("phase"), nlohmann::json("live"));

  // Escape declines, and the controller is told.
  key(*window, "Escape");
  const auto declined = controller.await("event", "connectFailed");
  ASSERT_TRUE(declined);
  EXPECT_EQ(declined->at("code"), "declined");
  ASSERT_TRUE(app->awaitWidget("consentOverlay", [](const auto &w) { return !isVisible(w); }));

  // A second request, allowed once Allow is enabled, goes live.
  ASSERT_TRUE(controller.ask("connect " + deviceID() + " " + accessCode));
  allow = app->awaitWidget("consentAllowButton", [](const auto &w) { return isVisible(w) && w.value("enabled", false); });
  ASSERT_TRUE(allow);
  click(*allow);
  EXPECT_TRUE(runUntil([&] { return controller.lastProperty("phase") == nlohmann::json("live"); }, 30s))
      << controller.lastProperty("phase").value_or(nlohmann::json()).dump();
  ASSERT_TRUE(app->awaitWidget("consentOverlay", [](const auto &w) { return !isVisible(w); }));
  EXPECT_EQ(app->error.find("QPainter"), std::string::npos) << app->error;
  EXPECT_EQ(app->error.find("unknown symbol name"), std::string::npos) << app->error;
}

// A sign-in when no browser can be started: Qt says so on standard error, quoting the page it was
// asked to open, but neither there nor in the application's log (diagnostics on) is the nonce or
// the device key, on X11 and offscreen alike.
TEST_F(AppOnDisplay, ASignInWithoutABrowserShowsNoNonceOrDeviceKey) {
  std::string deviceKey;
  {
    InMemoryDeviceKeyStore deviceKeys;
    IdentityStore identity(IdentityFileStore(home.path("identity").toStdString()), deviceKeys);
    deviceKey = identity.publicKeyBase64();
  }
  ASSERT_FALSE(deviceKey.empty());
  const std::string encodedKey = QUrl::toPercentEncoding(QString::fromStdString(deviceKey)).toStdString();
  const QString emptyPath = home.path("home") + QStringLiteral("/no-programs");
  QDir().mkpath(emptyPath);
  for (const char *platform : {"xcb", "offscreen"}) {
    SCOPED_TRACE(platform);
    auto environment = home.environment(service.port());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(platform));
    environment.insert(QStringLiteral("PATH"), emptyPath);
    environment.remove(QStringLiteral("BROWSER"));
    environment.insert(QStringLiteral("TOLVANE_DEV_AUTO_LINK"), QStringLiteral("1"));
    AppProcess app(application, environment, home.treeFile() + QString::fromLatin1(platform));
    ASSERT_TRUE(runUntil([&] { return app.logged("account: opening browser sign-in at"); }, 30s)) << app.error;
    // Qt's own complaint, with the page cut to its path.
    const std::string page = "127.0.0.1:" + std::to_string(service.port()) + "/link'";
    EXPECT_TRUE(runUntil([&] { return app.logged(page); }, 20s)) << app.error;
    app.logged("");
    for (const std::string &secret : {std::string("nonce="), std::string("device="), deviceKey, encodedKey})
      EXPECT_EQ(app.error.find(secret), std::string::npos) << secret << " in\n" << app.error;
  }
}

// Every deliberate quit of a host in a live session (the tray's Quit, SIGTERM, SIGINT, SIGHUP) ends
// the session first, as Disconnect does: the host sends bye "user_ended", exits 0, removes its
// instance socket and gives its relay allocations back (refreshed with lifetime 0 before it exits,
// so the relay deletes them at once instead of holding them until they expire). The controller, a
// second application on the same display, hears the bye and is back on its connect screen within
// 2 s of it, never showing "Reconnecting…". Each round starts both applications anew; the host has
// unattended access, the controller connects by itself. The application's own allocations are told
// apart in the relay's log by the ports they came from.
TEST_F(AppOnDisplay, QuitAndEachTerminationSignalEndALiveSessionWithAByeAndGiveTheRelaysBack) {
  testing::TurnServer turn;
  ASSERT_TRUE(turn.running()) << "coturn's turnserver did not start (package coturn)";
  service.setTurnServers({turn.spec()});
  provideTray();
  const std::string accessCode = makeUnattendedHost();
  // The controller: its own folders, the controller role, connecting to the host by itself.
  AppHome controllerHome;
  QDir().mkpath(controllerHome.path("config") + QStringLiteral("/FarHand"));
  {
    QFile settings(controllerHome.path("config") + QStringLiteral("/FarHand/FarHand.ini"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[General]\nfh.role=controller\n");
  }
  const auto instanceSockets = [&] {
    return QDir(home.path("runtime")).entryList({QStringLiteral("tamberlowen-*.socket")}, QDir::System);
  };
  const auto lastBye = [&] {
    nlohmann::json found = nlohmann::json::object();
    for (const auto &frame : service.receivedFrames()) {
      const auto json = nlohmann::json::parse(frame.text, nullptr, false);
      if (json.is_object() && json.value("type", std::string()) == "bye") found = json.value("payload", nlohmann::json::object());
    }
    return found;
  };

  enum class Ending { quitFromTheTray, sigterm, sigint, sighup };
  for (const Ending ending : {Ending::quitFromTheTray, Ending::sigterm, Ending::sigint, Ending::sighup}) {
    const int signalNumber = ending == Ending::sigterm ? SIGTERM : ending == Ending::sigint ? SIGINT : SIGHUP;
    const char *endingName = ending == Ending::quitFromTheTray ? "Quit Tamberlowen"
                             : ending == Ending::sigterm          ? "kill -TERM"
                             : ending == Ending::sigint           ? "kill -INT"
                                                                  : "kill -HUP";
    SCOPED_TRACE(endingName);
    const std::size_t logFrom = turn.log().size();
    const int byesBefore = framesOfType("bye");
    auto host = start();
    ASSERT_TRUE(awaitAuthenticated()) << host->error;
    ASSERT_EQ(instanceSockets().size(), 1);
    // The host's own tray item (earlier rounds' items stay listed).
    QString hostItem;
    ASSERT_TRUE(runUntil(
        [&] {
          for (const QString &item : watcher.items())
            if (trayBus.interface()->servicePid(item.section(QLatin1Char('/'), 0, 0)).value() == host->pid())
              hostItem = item;
          return !hostItem.isEmpty();
        },
        20s))
        << "the host registered no tray item";

    auto environment = controllerHome.environment(service.port());
    environment.insert(QStringLiteral("TOLVANE_DEV_AUTO_CONNECT"), QString::fromStdString(deviceID() + ":" + accessCode));
    AppProcess controller(application, environment, controllerHome.treeFile());
    const auto live = [](const nlohmann::json &w) { return isVisible(w); };
    ASSERT_TRUE(controller.awaitWidget("remoteScreen", live, 40s)) << controller.error << "\n" << host->error;
    // The application holds allocations of its own on the relay.
    std::set<int> hostPorts;
    ASSERT_TRUE(runUntil(
        [&] {
          hostPorts = udpPortsOf(host->pid());
          return !hostPorts.empty() && allocationsIn(turn.log().substr(logFrom)).size() >= 2;
        },
        20s))
        << "the host's ports " << ::testing::PrintToString(hostPorts) << "\n" << turn.log().substr(logFrom);

    QElapsedTimer clock;  // from the quit on
    if (ending == Ending::quitFromTheTray) {
      activateTrayItem(hostItem);
      const auto quit = host->awaitWidget("menuQuitAction", isVisible);
      ASSERT_TRUE(quit) << "the panel did not open";
      EXPECT_EQ((*quit)["text"], "Quit Tamberlowen");
      clock.start();
      click(*quit);
    } else {
      clock.start();
      ASSERT_EQ(::kill(static_cast<pid_t>(host->pid()), signalNumber), 0);
    }
    // The controller leaves the session once the bye reached it, never reconnecting meanwhile.
    std::optional<qint64> byeAt;
    std::optional<qint64> exitedAt;
    std::vector<std::string> reconnecting;
    const bool left = runUntil(
        [&] {
          if (!byeAt && framesOfType("bye") > byesBefore) byeAt = clock.elapsed();
          if (!exitedAt && !host->running()) exitedAt = clock.elapsed();
          const auto tree = controller.widgets();
          for (const auto &w : tree)
            if (isVisible(w) && (w.value("objectName", std::string()) == "reconnectingNote" ||
                                 w.value("text", std::string()).find("Reconnecting") != std::string::npos))
              reconnecting.push_back(w.value("objectName", std::string()) + " " + w.value("text", std::string()));
          const auto screen = testing::findWidget(tree, "remoteScreen");
          const auto connect = testing::findWidget(tree, "connectButton");
          return byeAt && !(screen && isVisible(*screen)) && connect && isVisible(*connect);
        },
        20s);
    const qint64 leftAt = clock.elapsed();
    ASSERT_TRUE(left) << "the controller did not leave the session\n" << controller.error;
    EXPECT_LE(leftAt - *byeAt, 2000) << "the controller left " << leftAt - *byeAt << " ms after the bye";
    EXPECT_TRUE(reconnecting.empty()) << ::testing::PrintToString(reconnecting);
    // The controller says who ended the session, as a note and no failure.
    EXPECT_TRUE(runUntil(
        [&] {
          return textsInside(controller.widgets(), "sessionEndNote") ==
                 std::vector<std::string>{"The other computer ended the session."};
        },
        5s))
        << ::testing::PrintToString(textsInside(controller.widgets(), "sessionEndNote"));
    EXPECT_FALSE(testing::findWidget(controller.widgets(), "connectErrorBanner").value_or(nlohmann::json::object()).value(
        "visible", false))
        << "a host that ended the session is no failure";

    EXPECT_TRUE(runUntil([&] { return !host->running(); }, 10s));
    if (!exitedAt) exitedAt = clock.elapsed();
    EXPECT_EQ(host->awaitExit(10s), 0) << host->error;
    // How long quitting took, for the record: a figure, not a goal this test holds the host to.
    std::printf("quit (%s): the host exited %lld ms after it, its bye reached the service after %lld ms\n",
                endingName, static_cast<long long>(*exitedAt), static_cast<long long>(byeAt.value_or(-1)));
    // What the relay was told while the application still ran.
    const std::string atExit = turn.log().substr(logFrom);
    EXPECT_TRUE(instanceSockets().isEmpty()) << instanceSockets().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(framesOfType("bye"), byesBefore + 1) << "one bye, the host's";
    EXPECT_EQ(lastBye().value("reason", std::string()), "user_ended") << lastBye().dump();
    EXPECT_TRUE(host->logged("app: ending the session before quitting")) << host->error;

    // The controller quits too, and with it go its own allocations: every allocation of the round is
    // gone then, and those the host made were given back before it exited.
    ASSERT_EQ(::kill(static_cast<pid_t>(controller.pid()), SIGTERM), 0);
    EXPECT_EQ(controller.awaitExit(10s), 0) << controller.error;
    std::vector<Allocation> allocations;
    const bool allDeleted = runUntil(
        [&] {
          allocations = allocationsIn(turn.log().substr(logFrom));
          return std::all_of(allocations.begin(), allocations.end(), [](const Allocation &a) { return a.deleted; });
        },
        30s);
    std::vector<std::string> held;
    for (const auto &allocation : allocations)
      if (!allocation.deleted) held.push_back(allocation.id);
    EXPECT_TRUE(allDeleted) << "still held: " << ::testing::PrintToString(held) << "\n" << turn.log().substr(logFrom);
    const auto hostAllocations = allocationsIn(atExit);
    int given = 0;
    for (const auto &allocation : allocations) {
      if (!hostPorts.contains(allocation.clientPort)) continue;
      ++given;
      const auto before = std::find_if(hostAllocations.begin(), hostAllocations.end(),
                                       [&](const Allocation &a) { return a.id == allocation.id; });
      EXPECT_TRUE(before != hostAllocations.end() && before->refreshedToZero)
          << "allocation " << allocation.id << " was not given back before the host exited";
    }
    EXPECT_GE(given, 1) << "no allocation came from the host's ports " << ::testing::PrintToString(hostPorts) << "\n"
                        << turn.log().substr(logFrom);
  }
}

// A session the host admitted (unattended access) whose media path never comes up: the service
// passes both session descriptions on but loses every ICE candidate, so neither side learns an
// address to try. The attempt ends at the 45 s start time-out (the controller's own, or the host's
// bye for it, whichever comes first), and since the host's answer had arrived the controller's
// window says the two computers could not reach each other, never that the other computer did not
// answer in time.
TEST_F(AppOnDisplay, AnAdmittedSessionWhoseMediaPathNeverConnectsSaysTheComputersCouldNotReachEachOther) {
  const std::string accessCode = makeUnattendedHost();
  auto host = start();
  ASSERT_TRUE(awaitAuthenticated()) << host->error;
  const auto hostConnection = service.connectionOf(deviceID());
  ASSERT_TRUE(hostConnection);
  service.dropNextRelayed("ice", 1'000'000);

  AppHome controllerHome;
  QElapsedTimer clock;
  clock.start();
  auto controller = startController(controllerHome, accessCode);
  std::vector<std::string> noAnswer;
  // A host that asks no one answers as soon as it is set up: from its answer on the controller says
  // it is connecting, never that it waits to be accepted (looked at in every pass below).
  const auto hostAnswered = [&] {
    for (const auto &frame : service.receivedFrames(*hostConnection)) {
      const auto json = nlohmann::json::parse(frame.text, nullptr, false);
      if (json.is_object() && json.value("type", std::string()) == "sdp") return true;
    }
    return false;
  };
  std::vector<std::string> waitingAfterConnecting;
  bool saidConnecting = false;
  bool wentLive = false;
  const bool ended = awaitConnectErrorBanner(
      *controller,
      [&](const nlohmann::json &tree) {
        for (const auto &text : visibleTextsWith(tree, "did not answer in time"))
          noAnswer.push_back(text);
        if (saidConnecting)
          for (const auto &text : visibleTextsWith(tree, "Waiting"))
            waitingAfterConnecting.push_back(text);
        if (hostAnswered() && textsInside(tree, "sessionStatusPill") == std::vector<std::string>{"Connecting\u2026"})
          saidConnecting = true;
        if (showsRemoteScreen(tree)) wentLive = true;
      },
      90s);
  ASSERT_TRUE(ended) << "the controller shows no failure\n" << controller->error << "\n" << host->error;
  EXPECT_EQ(textsInside(controller->widgets(), "connectErrorBanner"),
            std::vector<std::string>{"The two computers could not reach each other over the network. Try again, or "
                                     "check that no firewall blocks the connection."});
  EXPECT_TRUE(noAnswer.empty()) << ::testing::PrintToString(noAnswer);
  EXPECT_TRUE(saidConnecting) << "the controller never said it was connecting after the host's answer";
  EXPECT_TRUE(waitingAfterConnecting.empty()) << ::testing::PrintToString(waitingAfterConnecting);
  EXPECT_FALSE(wentLive) << "the media path came up after all";
  EXPECT_GE(clock.elapsed(), 40'000) << "the attempt ended before the start time-out\n" << controller->error;
  // The host had answered: its session description went out.
  int hostDescriptions = 0;
  for (const auto &frame : service.receivedFrames(*hostConnection)) {
    const auto json = nlohmann::json::parse(frame.text, nullptr, false);
    if (json.is_object() && json.value("type", std::string()) == "sdp") ++hostDescriptions;
  }
  EXPECT_GE(hostDescriptions, 1);
}

// A host that asks its user: until its user clicks Allow the controller's window says it waits for
// the other computer to accept; from the host's answer on it says it is connecting, here for as
// long as the media path does not come up (the service loses every ICE candidate).
TEST_F(AppOnDisplay, TheControllerSaysItWaitsToBeAcceptedOnlyUntilTheHostsUserAllows) {
  std::string accessCode;
  {
    InMemoryDeviceKeyStore deviceKeys;
    IdentityStore identity(IdentityFileStore(home.path("identity").toStdString()), deviceKeys);
    accessCode = identity.accessCode();
  }
  auto host = start();
  ASSERT_TRUE(awaitAuthenticated()) << host->error;
  const auto hostConnection = service.connectionOf(deviceID());
  ASSERT_TRUE(hostConnection);
  service.dropNextRelayed("ice", 1'000'000);
  const auto hostAnswered = [&] {
    for (const auto &frame : service.receivedFrames(*hostConnection)) {
      const auto json = nlohmann::json::parse(frame.text, nullptr, false);
      if (json.is_object() && json.value("type", std::string()) == "sdp") return true;
    }
    return false;
  };
  const auto pill = [](const nlohmann::json &tree) { return textsInside(tree, "sessionStatusPill"); };

  AppHome controllerHome;
  auto controller = startController(controllerHome, accessCode);
  const auto note = controller->awaitWidget("awaitingNote", isVisible, 40s);
  ASSERT_TRUE(note) << controller->error << "\n" << host->error;
  EXPECT_EQ(textsInside(controller->widgets(), "awaitingNote"),
            std::vector<std::string>{"Waiting for the other computer to accept\u2026"});
  EXPECT_EQ(pill(controller->widgets()), std::vector<std::string>{"Waiting\u2026"});
  EXPECT_FALSE(hostAnswered());

  // Allow, on the host's window brought over the controller's.
  const auto allow =
      host->awaitWidget("consentAllowButton", [](const auto &w) { return isVisible(w) && w.value("enabled", false); });
  ASSERT_TRUE(allow) << host->error;
  const auto hostWindow = host->awaitWidget("mainWindow", [](const auto &w) { return isVisible(w) && w.contains("windowId"); });
  ASSERT_TRUE(hostWindow);
  ASSERT_EQ(runTool(QStringLiteral("xdotool"),
                    {QStringLiteral("windowraise"), QString::number((*hostWindow)["windowId"].get<std::uint64_t>())})
                .exitCode,
            0);
  click(*allow);
  ASSERT_TRUE(host->awaitWidget("consentOverlay", [](const auto &w) { return !isVisible(w); })) << "Allow was not clicked";

  // Once the host's answer is in, the controller is connecting, with no word of waiting.
  const auto look = [&] {
    const auto tree = controller->widgets();
    return hostAnswered() && pill(tree) == std::vector<std::string>{"Connecting\u2026"} &&
           visibleTextsWith(tree, "Waiting").empty();
  };
  ASSERT_TRUE(runUntil(look, 30s)) << ::testing::PrintToString(pill(controller->widgets())) << "\n"
                                   << ::testing::PrintToString(visibleTextsWith(controller->widgets(), "Waiting"));
  EXPECT_FALSE(testing::findWidget(controller->widgets(), "remoteScreen").value_or(nlohmann::json::object()).value("visible", false))
      << "the media path came up after all";
}

// A controller whose own user ends a live session (the toolbar's Disconnect) is back on its connect
// screen with no word about it: no note that the other computer ended it and no failure.
TEST_F(AppOnDisplay, AControllerThatEndsTheSessionItselfSaysNothingAboutIt) {
  const std::string accessCode = makeUnattendedHost();
  auto host = start();
  ASSERT_TRUE(awaitAuthenticated()) << host->error;
  AppHome controllerHome;
  auto controller = startController(controllerHome, accessCode);
  ASSERT_TRUE(controller->awaitWidget("remoteScreen", isVisible, 40s)) << controller->error << "\n" << host->error;
  const int byesBefore = framesOfType("bye");
  const auto disconnect = liveToolbarButton(*controller, "disconnectButton");
  ASSERT_TRUE(disconnect) << "the toolbar did not come into place saying the session is live\n" << controller->error;
  click(*disconnect);
  const auto connect = controller->awaitWidget("connectButton", isVisible, 10s);
  ASSERT_TRUE(connect) << "the controller did not leave the session\n" << controller->error;
  ASSERT_TRUE(runUntil([&] { return framesOfType("bye") > byesBefore; }, 5s)) << "no bye went out";
  // Its own bye is not the other computer ending the session: the connect screen stays quiet.
  const auto tree = controller->widgets();
  EXPECT_TRUE(textsInside(tree, "sessionEndNote").empty()) << ::testing::PrintToString(textsInside(tree, "sessionEndNote"));
  EXPECT_TRUE(textsInside(tree, "connectErrorBanner").empty())
      << ::testing::PrintToString(textsInside(tree, "connectErrorBanner"));
  EXPECT_TRUE(visibleTextsWith(tree, "ended the session").empty());
  EXPECT_EQ(textsInside(tree, "sessionStatusPill"), std::vector<std::string>{"Ready"});
}

// An attempt whose access-code exchange gets no answer (the service loses every exchange message,
// so neither side hears the other): the attempt ends at an exchange time-out, before the session
// was ever live, and the controller puts it on the other computer's side, never that a connection
// was lost. Each side's time-out runs from its own start of the exchange: the host's usually ends
// it first, with its bye "failed" (the check failed over there); the controller's own, when it
// runs out first, says the other computer did not answer in time and what to check there.
TEST_F(AppOnDisplay, AnExchangeThatGetsNoAnswerPutsItOnTheOtherComputersSide) {
  const std::string accessCode = makeUnattendedHost();
  auto host = start();
  ASSERT_TRUE(awaitAuthenticated()) << host->error;
  service.dropNextRelayed("pake", 1'000'000);
  AppHome controllerHome;
  auto controller = startController(controllerHome, accessCode);
  std::vector<std::string> lost;
  bool wentLive = false;
  const bool ended = awaitConnectErrorBanner(
      *controller,
      [&](const nlohmann::json &tree) {
        for (const auto &text : visibleTextsWith(tree, "was lost")) lost.push_back(text);
        if (showsRemoteScreen(tree)) wentLive = true;
      },
      60s);
  ASSERT_TRUE(ended) << "the controller shows no failure\n" << controller->error << "\n" << host->error;
  const auto banner = textsInside(controller->widgets(), "connectErrorBanner");
  const std::vector<std::string> hostGaveUp{"The access-code check failed on the other computer. Try again."};
  const std::vector<std::string> noAnswer{
      "The other computer did not answer in time. Check that Tamberlowen is open on that computer and sharing it."};
  EXPECT_TRUE(banner == hostGaveUp || banner == noAnswer) << ::testing::PrintToString(banner);
  EXPECT_TRUE(lost.empty()) << ::testing::PrintToString(lost);
  EXPECT_FALSE(wentLive);
}

// The application as controller against a service process that fails 0.2 s after Connect: killed,
// the service's socket closes and every new connection is refused; stopped, the socket stays open
// and nothing answers. The host, an fh-session, either holds its step of the access-code exchange
// (it is stopped once it is online, so the exchange is still open when the service fails and ends
// at its 10 s time-out) or answers at once (the exchange is over within the 0.2 s; then, when the
// host's description came before the service failed, the two computers connect without it and
// the session goes live, and otherwise the attempt ends at the peer connection's 45 s start
// time-out). Every failure banner names this computer's connection or the service, never the other
// computer, and no widget tree on the way holds the texts of two cards.
TEST_F(AppOnDisplay, AServiceThatFailsUnderAnAttemptIsNamedInsteadOfTheOtherComputer) {
  struct Case {
    const char *name;
    int signal;
    bool hostAnswers;
    const char *sentence;
  };
  const char *lost = "This computer lost its connection to Tamberlowen. Try again in a moment.";
  const char *silent = "Tamberlowen did not answer in time. Try again.";
  const Case cases[] = {
      {"service killed, the host holding its step", SIGKILL, false, lost},
      {"service stopped, the host holding its step", SIGSTOP, false, silent},
      {"service killed, the host answering", SIGKILL, true, lost},
      {"service stopped, the host answering", SIGSTOP, true, silent},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QProcess serviceProcess;
    serviceProcess.start(QStringLiteral(TEST_SERVICE_PATH), {QStringLiteral("--print-port")});
    ASSERT_TRUE(serviceProcess.waitForStarted(10000));
    // Whatever happens below, the service and the host are continued, so that they can be ended.
    struct Continue {
      std::vector<pid_t> pids;
      ~Continue() {
        for (const pid_t pid : pids) ::kill(pid, SIGCONT);
      }
    } continued{{static_cast<pid_t>(serviceProcess.processId())}};
    const auto servicePid = static_cast<pid_t>(serviceProcess.processId());
    ASSERT_TRUE(runUntil([&] { return serviceProcess.canReadLine(); }, 10s));
    const auto port = static_cast<std::uint16_t>(QString::fromUtf8(serviceProcess.readLine()).trimmed().toInt());
    ASSERT_GT(port, 0);

    testing::SessionProcess host("host", port, {QStringLiteral("--unattended"), QStringLiteral("--synthetic")},
                                 testing::SessionProcess::Environment{{"DISPLAY", ""}, {"FH_DEBUG", "1"}});
    ASSERT_TRUE(host.await("event", "authenticated"));
    const auto id = host.ask("print-device-id");
    const auto code = host.ask("print-access-code");
    ASSERT_TRUE(id && code);
    const auto hostPid = static_cast<pid_t>(host.processId());
    continued.pids.push_back(hostPid);
    if (!c.hostAnswers) {
      ASSERT_EQ(::kill(hostPid, SIGSTOP), 0);
    }

    AppHome controllerHome;
    QProcessEnvironment toService = frameTimes();
    toService.insert(QStringLiteral("TOLVANE_API_BASE_URL"), QStringLiteral("http://127.0.0.1:%1").arg(port));
    auto controller = startController(controllerHome, code->at("accessCode").get<std::string>(),
                                      id->at("deviceID").get<std::string>(), toService);
    // Connect: the controller's session asks the service for the host.
    ASSERT_TRUE(runUntil([&] { return controller->logged("session: sendConnectReq("); }, 40s)) << controller->error;
    QElapsedTimer sinceConnect;
    sinceConnect.start();
    // The failure comes 0.2 s after Connect, as when the service goes away under an attempt, and
    // not before the exchange is open (the grant came and this computer's step went out).
    ASSERT_TRUE(runUntil([&] { return controller->logged("access-code exchange: step 1 sent"); }, 20s))
        << controller->error;
    runUntil([&] { return sinceConnect.elapsed() >= 200; }, 1s);
    ASSERT_EQ(::kill(servicePid, c.signal), 0);

    std::vector<std::string> twoCards;
    bool live = false;
    const bool ended = runUntil(
        [&] {
          const auto tree = controller->widgets();
          const auto waiting = textsInside(tree, "waitingCard");
          const auto reconnecting = textsInside(tree, "reconnectingCard");
          if (!waiting.empty() && !reconnecting.empty() && twoCards.empty())
            twoCards = {::testing::PrintToString(waiting), ::testing::PrintToString(reconnecting)};
          live = paintedFrames(*controller) > 0;
          return !textsInside(tree, "connectErrorBanner").empty() || live;
        },
        // The exchange's 10 s or the peer connection's 45 s, the service's 3 s to answer when it is
        // asked, and room.
        c.hostAnswers ? 90s : 40s);
    ASSERT_TRUE(ended) << "the controller shows no failure\n" << controller->error;
    EXPECT_TRUE(twoCards.empty()) << ::testing::PrintToString(twoCards);
    // The service and the host go on (and are ended) before the next case.
    const auto finish = [&] {
      for (const pid_t pid : std::exchange(continued.pids, {})) ::kill(pid, SIGCONT);
      controller.reset();
      serviceProcess.kill();
      serviceProcess.waitForFinished(5000);
    };
    if (live) {
      EXPECT_TRUE(c.hostAnswers) << "a host that holds its step cannot be connected to";
      std::cerr << c.name << ": the session went live without the service\n";
      finish();
      continue;
    }
    const auto banner = textsInside(controller->widgets(), "connectErrorBanner");
    EXPECT_EQ(banner, std::vector<std::string>{c.sentence});
    for (const auto &text : banner) EXPECT_EQ(text.find("other computer"), std::string::npos) << text;
    EXPECT_GE(sinceConnect.elapsed(), 10'000) << "said before the exchange's time-out";
    finish();
  }
}

// A live session whose host is killed (no bye; the service sees its connection close and tells the
// controller, which watches it, that it went offline): while the controller reconnects, its card
// says the other computer is not connected to the service rather than that the session recovers by
// itself, and the status line still says it is reconnecting.
TEST_F(AppOnDisplay, AHostKilledInALiveSessionIsSaidToBeNotConnectedWhileTheControllerReconnects) {
  const std::string accessCode = makeUnattendedHost();
  auto host = start();
  ASSERT_TRUE(awaitAuthenticated()) << host->error;
  AppHome controllerHome;
  auto controller = startController(controllerHome, accessCode);
  ASSERT_TRUE(controller->awaitWidget("remoteScreen", isVisible, 40s)) << controller->error << "\n" << host->error;

  ASSERT_EQ(::kill(static_cast<pid_t>(host->pid()), SIGKILL), 0);
  std::vector<std::string> card;
  std::vector<std::string> status;
  const bool said = runUntil(
      [&] {
        const auto tree = controller->widgets();
        card = textsInside(tree, "reconnectingCard");
        status = textsInside(tree, "sessionStatus");
        return card == std::vector<std::string>{"Reconnecting\u2026",
                                                "The other computer is not connected to Tamberlowen right now."};
      },
      40s);
  EXPECT_TRUE(said) << ::testing::PrintToString(card) << "\n" << controller->error;
  EXPECT_EQ(status, std::vector<std::string>{"Reconnecting\u2026"});
  EXPECT_TRUE(visibleTextsWith(controller->widgets(), "recovering by itself").empty());
}

// A live session whose host falls silent (stopped: it sends no bye and answers nothing, as when
// its network is cut): the controller tries to recover (an ICE restart the host never answers) until
// the outage's deadline and then for the failure grace, gives the session up, and its failure
// banner says that the connection to the other computer was lost.
TEST_F(AppOnDisplay, ALiveSessionWhoseHostFallsSilentEndsSayingTheConnectionWasLost) {
  const std::string accessCode = makeUnattendedHost();
  auto host = start();
  ASSERT_TRUE(awaitAuthenticated()) << host->error;
  AppHome controllerHome;
  auto controller = startController(controllerHome, accessCode);
  ASSERT_TRUE(controller->awaitWidget("remoteScreen", isVisible, 40s)) << controller->error << "\n" << host->error;

  const auto hostPid = static_cast<pid_t>(host->pid());
  ASSERT_EQ(::kill(hostPid, SIGSTOP), 0);
  // The host is continued when the test ends, so that it can be stopped as usual.
  struct Continue {
    pid_t pid;
    ~Continue() { ::kill(pid, SIGCONT); }
  } continueHost{hostPid};
  bool recovering = false;
  const bool ended = awaitConnectErrorBanner(
      *controller,
      [&](const nlohmann::json &tree) {
        if (const auto note = testing::findWidget(tree, "reconnectingNote"); note && isVisible(*note))
          recovering = true;
        if (!visibleTextsWith(tree, "Reconnecting").empty()) recovering = true;
      },
      // Noticed within 4 to 10 s, the outage's deadline (30 s), the failure grace (45 s), and room.
      130s);
  ASSERT_TRUE(ended) << "the controller shows no failure\n" << controller->error;
  const auto tree = controller->widgets();
  EXPECT_EQ(textsInside(tree, "connectErrorBanner"),
            std::vector<std::string>{"The session ended: the connection to the other computer was lost."});
  EXPECT_TRUE(recovering) << "the controller never said it was recovering";
  EXPECT_FALSE(testing::findWidget(tree, "remoteScreen").value_or(nlohmann::json::object()).value("visible", false));
  const auto connect = testing::findWidget(tree, "connectButton");
  EXPECT_TRUE(connect && isVisible(*connect));
}

// The application as controller, against a host (fh-session, headless, streaming its test picture)
// that stops for 12 s under a live session, with no relay offered: the controller's ICE loses the
// path while the host is stopped (consent), it restarts ICE on the direct path; within 15 s of the
// host continuing (a correctness bound: it ends before the outage's 30 s deadline could act, and
// leaves room for the restart to be carried out again, as it is 10 s after the last one while no
// path is up), the window no longer says it is reconnecting, the host is live with its data
// channels open and new pictures are painted. From the stop until the first new picture the
// remote screen keeps its last picture (the restart's fresh connection brings a new track, which
// must not clear it): it never says it has none, and its count of pictures cleared does not move.
TEST_F(AppOnDisplay, ALiveSessionWhoseHostStopsFor12SecondsComesBackWithoutARelay) {
  AppHome controllerHome;
  LiveFhSession session;
  ASSERT_NO_FATAL_FAILURE(startLiveFhSession(controllerHome, session));
  testing::SessionProcess &host = *session.host;
  AppProcess &controller = *session.controller;
  const auto painted = [&] { return paintedFrames(controller); };
  const auto liveWithChannels = [&] { return AppOnDisplay::liveWithChannels(host); };
  // What the remote screen says of its picture, and every time it said it had none.
  std::vector<std::string> noPicture;
  const auto picture = [&](const nlohmann::json &tree) {
    const auto found = testing::findWidget(tree, "remotePicture");
    const auto properties = found ? found->value("properties", nlohmann::json::object()) : nlohmann::json::object();
    const std::string shows = properties.value("picture", std::string("(not stated)"));
    if (shows != "shown") noPicture.push_back(shows);
    return std::stoi(properties.value("pictureClears", std::string("-1")));
  };
  ASSERT_TRUE(runUntil(
      [&] {
        noPicture.clear();
        return picture(controller.widgets()) >= 0 && noPicture.empty();
      },
      10s))
      << "the remote screen states no picture: " << ::testing::PrintToString(noPicture);
  const int clearsBefore = picture(controller.widgets());

  const auto hostPid = static_cast<pid_t>(host.processId());
  const std::size_t hostFrom = host.lines.size();
  ASSERT_EQ(::kill(hostPid, SIGSTOP), 0);
  struct Continue {
    pid_t pid;
    ~Continue() { ::kill(pid, SIGCONT); }
  } continueHost{hostPid};
  const auto stalledUntil = std::chrono::steady_clock::now() + 12s;
  runUntil(
      [&] {
        picture(controller.widgets());
        return std::chrono::steady_clock::now() >= stalledUntil;
      },
      13s);
  ASSERT_EQ(::kill(hostPid, SIGCONT), 0);
  const auto continuedAt = std::chrono::steady_clock::now();
  const auto paintedBefore = painted();

  const bool live = runUntil(
      [&] {
        const auto tree = controller.widgets();
        if (painted() == paintedBefore) picture(tree);
        const auto note = testing::findWidget(tree, "reconnectingNote");
        const auto screen = testing::findWidget(tree, "remoteScreen");
        return liveWithChannels() && !(note && isVisible(*note)) && visibleTextsWith(tree, "Reconnecting").empty() &&
               screen && isVisible(*screen);
      },
      15s);
  EXPECT_TRUE(live) << "not live again within 15 s of SIGCONT\n" << controller.error;
  std::cerr << "live again "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - continuedAt).count()
            << " ms after SIGCONT\n";
  // The path was lost while the host was stopped (a stall this long outlasts the consent checks) and
  // came back through the controller's restart on the direct path, not the relay-only one.
  EXPECT_TRUE(controller.logged("ICE restart on a fresh connection")) << controller.error;
  EXPECT_FALSE(controller.logged("(relay only)")) << controller.error;
  EXPECT_TRUE(host.awaitLine(
      [](const nlohmann::json &line) {
        return line.value("event", "") == "remoteDescription" && line.value("restart", false);
      },
      hostFrom, 1s))
      << "the host installed no restart offer";
  EXPECT_TRUE(runUntil([&] { return painted() > paintedBefore + 5; }, 20s)) << "no new pictures after the stall";
  EXPECT_FALSE(testing::findWidget(controller.widgets(), "connectErrorBanner")
                   .value_or(nlohmann::json::object())
                   .value("visible", false));
  // Read well after the first new picture (the tree is written every quarter second), so a clear
  // before it would show; the count only grows.
  const int clearsAfter = picture(controller.widgets());
  std::cerr << "remote picture cleared " << clearsAfter - clearsBefore << " times from SIGSTOP on\n";
  EXPECT_EQ(clearsAfter, clearsBefore) << "the remote screen lost its picture through the restart";
  EXPECT_TRUE(noPicture.empty()) << ::testing::PrintToString(noPicture);
}

// The application as controller, against a host (fh-session, headless, streaming its test picture)
// with no relay offered, in one session:
// - the host stops for 60 s: past the outage's deadline, and long enough for the service to close
//   its silent connection and tell the controller it went offline. From that moment (within 3 s) to
//   the host's continuing, the reconnecting card says the other computer is not connected; once
//   it is back with the service the words give way, and the controller's restart brings the
//   session live again within 15 s of SIGCONT (a correctness bound), with new pictures;
// - then, in the session's second outage, the host is killed: within 3 s of the service seeing it
//   gone, and until the session ends, the card says the other computer is not connected (the same
//   words a second time in one session); the session ends saying the connection was lost.
TEST_F(AppOnDisplay, AHostStoppedForAMinuteComesBackAndKilledInTheNextOutageIsSaidToBeAwayUntilTheEnd) {
  AppHome controllerHome;
  LiveFhSession session;
  ASSERT_NO_FATAL_FAILURE(startLiveFhSession(controllerHome, session));
  testing::SessionProcess &host = *session.host;
  AppProcess &controller = *session.controller;
  const std::string &hostID = session.hostID;
  const auto painted = [&] { return paintedFrames(controller); };
  const auto liveWithChannels = [&] { return AppOnDisplay::liveWithChannels(host); };

  using Clock = std::chrono::steady_clock;
  const auto since = [](Clock::time_point from) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count();
  };
  const auto between = [](Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
  };
  const std::vector<std::string> awayCard{"Reconnecting\u2026",
                                          "The other computer is not connected to Tamberlowen right now."};
  // The other computer counts as seen gone once the service no longer holds it and the session is
  // in an outage (the card shows; the words belong to outages only). From 3 s after that, every
  // card must say it is not connected.
  struct AwayWatch {
    std::optional<Clock::time_point> goneAt;
    std::optional<Clock::time_point> awayAt;
    std::vector<std::string> lost;
  } away;
  const auto watchAway = [&](const nlohmann::json &tree) {
    const auto said = textsInside(tree, "reconnectingCard");
    if (!away.goneAt && !service.isOnline(hostID) && !said.empty()) away.goneAt = Clock::now();
    if (!away.goneAt || !showsRemoteScreen(tree)) return;
    if (said == awayCard) {
      if (!away.awayAt) away.awayAt = Clock::now();
    } else if (Clock::now() - *away.goneAt > 3s) {
      away.lost.push_back(::testing::PrintToString(said));
    }
  };
  const auto reportAway = [&](const char *what, Clock::time_point from) {
    ASSERT_TRUE(away.goneAt) << "the " << what << " host was never seen gone in an outage";
    std::cerr << what << " host seen gone " << between(from, *away.goneAt) << " ms after the signal; away words "
              << (away.awayAt ? std::to_string(between(*away.goneAt, *away.awayAt)) + " ms after that" : "never")
              << "\n";
    EXPECT_TRUE(away.awayAt && *away.awayAt - *away.goneAt <= 3s) << "no away words within 3 s of the host seen gone";
    EXPECT_TRUE(away.lost.empty()) << ::testing::PrintToString(away.lost);
  };

  // 1. Stopped for 60 s.
  const auto hostPid = static_cast<pid_t>(host.processId());
  ASSERT_EQ(::kill(hostPid, SIGSTOP), 0);
  struct Continue {
    pid_t pid;
    ~Continue() { ::kill(pid, SIGCONT); }
  } continueHost{hostPid};
  const auto stoppedAt = Clock::now();
  runUntil(
      [&] {
        watchAway(controller.widgets());
        return Clock::now() - stoppedAt >= 60s;
      },
      61s);
  reportAway("stopped", stoppedAt);

  ASSERT_EQ(::kill(hostPid, SIGCONT), 0);
  const auto continuedAt = Clock::now();
  const auto paintedBefore = painted();
  // Once the service holds the host again (it is back; the restart runs) the words give way, also
  // while the service answers the restart "peer_offline" until the host has resumed the session.
  std::optional<Clock::time_point> backAt;
  std::vector<std::string> awayWhenBack;
  const bool live = runUntil(
      [&] {
        const auto tree = controller.widgets();
        if (!backAt && service.isOnline(hostID)) backAt = Clock::now();
        if (backAt && Clock::now() - *backAt > 1s && textsInside(tree, "reconnectingCard") == awayCard)
          awayWhenBack.push_back(std::to_string(since(*backAt)) + " ms after the host was back");
        const auto screen = testing::findWidget(tree, "remoteScreen");
        return liveWithChannels() && visibleTextsWith(tree, "Reconnecting").empty() && screen && isVisible(*screen);
      },
      15s);
  EXPECT_TRUE(live) << "not live again within 15 s of SIGCONT\n" << controller.error;
  std::cerr << "live again " << since(continuedAt) << " ms after SIGCONT (a 60 s stop)\n";
  EXPECT_TRUE(awayWhenBack.empty()) << ::testing::PrintToString(awayWhenBack);
  EXPECT_TRUE(runUntil([&] { return painted() > paintedBefore + 5; }, 20s)) << "no new pictures after the stop";
  EXPECT_TRUE(visibleTextsWith(controller.widgets(), "not connected to Tamberlowen").empty());
  ASSERT_TRUE(live);

  // 2. Killed in the next outage.
  ASSERT_EQ(::kill(hostPid, SIGKILL), 0);
  const auto killedAt = Clock::now();
  away = AwayWatch{};
  bool ended = false;
  runUntil(
      [&] {
        const auto tree = controller.widgets();
        ended = !textsInside(tree, "connectErrorBanner").empty();
        if (!ended) watchAway(tree);
        return ended;
      },
      // The outage is noticed within about 10 s, then its deadline (30 s), the failure grace (45 s),
      // and room.
      130s);
  reportAway("killed", killedAt);
  std::cerr << "session ended " << since(killedAt) << " ms after SIGKILL\n";
  ASSERT_TRUE(ended) << "the session did not end\n" << controller.error;
  EXPECT_EQ(textsInside(controller.widgets(), "connectErrorBanner"),
            std::vector<std::string>{"The session ended: the connection to the other computer was lost."});
}

}  // namespace
}  // namespace farhand

#include "app_process_test.moc"
