// Sign-in end to end: the application (tamberlowen-dev on a private Xvfb display, a private session
// bus with its own keyring) installed into a temporary prefix with its desktop entry as the
// tamberlowen:// handler, against the loopback test service. The test plays the browser: a
// stand-in xdg-open first on PATH captures the page the application opens; the test fetches it,
// posts the form, and opens the redirect with `gio open`, so the installed entry's Exec line runs
// and hands the link to the running instance.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

#include "AccountService.h"
#include "AppProcess.h"
#include "TestService.h"

namespace farhand {
namespace {

using namespace std::chrono_literals;
using testing::AppHome;
using testing::AppProcess;
using testing::isVisible;
using testing::runTool;
using testing::runUntil;

class AccountSignInEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::testApplication();
    manager.emplace();
    ASSERT_FALSE(qgetenv("DISPLAY").isEmpty()) << "runs under with-xvfb.sh";
    // A day's tokens: every restore finds less than a week left and refreshes.
    service.accounts().setTokenLifetime(24h);
    ASSERT_TRUE(service.listen());

    prefix = home.path("home") + QStringLiteral("/.local");
    environment = home.environment(service.port());
    // The default identity folder and the keyring of the private bus, as an installed copy uses them.
    environment.remove(QStringLiteral("TOLVANE_DEV_IDENTITY_DIR"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), prefix + QStringLiteral("/share"));
    const QString bin = home.path("home") + QStringLiteral("/bin");
    QDir().mkpath(bin);
    capture = home.path("home") + QStringLiteral("/opened.txt");
    QFile opener(bin + QStringLiteral("/xdg-open"));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    opener.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$TAMBERLOWEN_TEST_OPENED\"\n");
    opener.close();
    opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment.insert(QStringLiteral("TAMBERLOWEN_TEST_OPENED"), capture);
    environment.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));

    auto install = environment;
    install.insert(QStringLiteral("TAMBERLOWEN_BUILD_DIR"), QStringLiteral(TAMBERLOWEN_BUILD_DIR));
    const auto installed = runTool(QStringLiteral("bash"), {QStringLiteral(TAMBERLOWEN_SOURCE_DIR "/scripts/install.sh"), prefix},
                                   120s, install);
    ASSERT_EQ(installed.exitCode, 0) << installed.error;
    const auto mime = runTool(QStringLiteral("gio"),
                              {QStringLiteral("mime"), QStringLiteral("x-scheme-handler/tamberlowen"),
                               QStringLiteral("com.quend.tamberlowen.desktop")},
                              20s, environment);
    ASSERT_EQ(mime.exitCode, 0) << mime.error << mime.output;
  }

  std::unique_ptr<AppProcess> start() {
    return std::make_unique<AppProcess>(QStringLiteral(TAMBERLOWEN_DEV_PATH), environment, home.treeFile());
  }
  // Opens a link the way a browser hands it to the desktop.
  void openLink(const QString &url) {
    const auto opened = runTool(QStringLiteral("gio"), {QStringLiteral("open"), url}, 20s, environment);
    ASSERT_EQ(opened.exitCode, 0) << opened.error;
  }
  static void click(const nlohmann::json &widget) {
    const int x = widget["x"].get<int>() + widget["width"].get<int>() / 2;
    const int y = widget["y"].get<int>() + widget["height"].get<int>() / 2;
    const auto result = runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(x),
                                                            QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_EQ(result.exitCode, 0) << result.error;
  }
  static void keys(const QStringList &names) {
    for (const auto &name : names)
      ASSERT_EQ(runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), name}).exitCode, 0);
  }
  // The pages the application asked the browser to open, in order.
  QStringList openedPages() const {
    QFile file(capture);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  // Clicks "Sign in to Tamberlowen" and waits for the sign-in page it opens.
  QUrl beginSignIn(AppProcess &app) {
    const auto button = app.awaitSteadyWidget("accountSignInButton", isVisible, 30s);
    EXPECT_TRUE(button);
    if (!button) return {};
    const auto before = openedPages().size();
    click(*button);
    EXPECT_TRUE(runUntil([&] { return openedPages().size() > before; }, 20s));
    return openedPages().isEmpty() ? QUrl() : QUrl(openedPages().last());
  }
  // The browser's part: the page, the form, and the redirect's location.
  QString signInAtThePage(const QUrl &page) {
    QNetworkRequest get(page);
    auto *shown = manager->get(get);
    EXPECT_TRUE(runUntil([&] { return shown->isFinished(); }, 10s));
    EXPECT_EQ(shown->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_TRUE(shown->readAll().contains("<form method=\"post\" action=\"/link\">"));
    QUrlQuery form;
    const QUrlQuery query(page);
    form.addQueryItem(QStringLiteral("nonce"), query.queryItemValue(QStringLiteral("nonce"), QUrl::FullyEncoded));
    form.addQueryItem(QStringLiteral("device"), query.queryItemValue(QStringLiteral("device"), QUrl::FullyEncoded));
    form.addQueryItem(QStringLiteral("email"), QStringLiteral("tester%40example.com"));
    QNetworkRequest post(QUrl(page.toString(QUrl::RemoveQuery)));
    post.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    post.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    auto *posted = manager->post(post, form.query(QUrl::FullyEncoded).toUtf8());
    EXPECT_TRUE(runUntil([&] { return posted->isFinished(); }, 10s));
    EXPECT_EQ(posted->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 302);
    return QString::fromUtf8(posted->rawHeader("Location"));
  }
  int requestsOf(const std::string &line) const {
    const auto &log = service.accounts().log();
    return static_cast<int>(std::count(log.begin(), log.end(), line));
  }
  std::string linkedDevice() const {
    return service.accounts().devices().empty() ? std::string() : service.accounts().devices().begin()->first;
  }

  testservice::TestService service;
  AppHome home;
  QString prefix;
  QString capture;
  QProcessEnvironment environment;
  // Made once the application object exists (its constructor connects to it).
  std::optional<QNetworkAccessManager> manager;
};

TEST_F(AccountSignInEndToEnd, SignsInThroughTheBrowserStaysSignedInAndSignsOut) {
  auto app = start();

  // A callback with no sign-in in progress changes nothing.
  ASSERT_TRUE(app->awaitWidget("accountSignInButton", isVisible, 30s));
  openLink(QStringLiteral("tamberlowen://link?nonce=stray&code=stray"));
  EXPECT_TRUE(runUntil([&] { return app->logged("account: ignored a link callback; no sign-in is in progress"); }, 20s))
      << app->error;

  // A callback with another nonce abandons the sign-in: no token request reaches the service.
  const auto abandoned = beginSignIn(*app);
  ASSERT_EQ(abandoned.path().toStdString(), "/link");
  ASSERT_TRUE(app->awaitWidget("accountLinkingLabel", isVisible));
  openLink(QStringLiteral("tamberlowen://link?nonce=not-this-one&code=whatever"));
  EXPECT_TRUE(runUntil([&] { return app->logged("rejected a link callback whose nonce did not match"); }, 20s))
      << app->error;
  EXPECT_TRUE(app->awaitWidget("accountSignInButton", isVisible));
  EXPECT_TRUE(service.accounts().tokenRequests().empty());

  // The real sign-in.
  const auto page = beginSignIn(*app);
  const auto callback = signInAtThePage(page);
  ASSERT_TRUE(callback.startsWith(QStringLiteral("tamberlowen://link?nonce="))) << callback.toStdString();
  openLink(callback);
  ASSERT_TRUE(runUntil([&] { return !linkedDevice().empty(); }, 20s)) << app->error;
  EXPECT_TRUE(runUntil([&] { return app->logged("account: linked device " + linkedDevice()); }, 20s)) << app->error;
  const auto label = app->awaitWidget("accountLabel", [](const auto &w) {
    return isVisible(w) && w.value("text", std::string()) == "tester@example.com";
  });
  EXPECT_TRUE(label);
  EXPECT_EQ(service.accounts().tokenRequests().size(), 1u);
  for (const auto &secret : {callback.toStdString()}) EXPECT_EQ(app->error.find(secret), std::string::npos);

  // Restarted, it restores the token from the keyring and refreshes it (a day left).
  const int refreshesBefore = requestsOf("POST /v1/auth/device/refresh");
  app.reset();
  app = start();
  EXPECT_TRUE(runUntil([&] { return app->logged("account: refreshed the device token for " + linkedDevice()); }, 30s))
      << app->error;
  EXPECT_GT(requestsOf("POST /v1/auth/device/refresh"), refreshesBefore);
  ASSERT_TRUE(app->awaitWidget("accountLabel", isVisible, 30s));

  // Sign out through the actions menu and the question.
  const auto device = linkedDevice();
  // One click opens the menu: the card keeps its row while the refreshed account shows the same. The
  // window is still filling in above the card after a launch, so the button is aimed at once still.
  const auto actions = app->awaitSteadyWidget("accountActionsButton", isVisible);
  ASSERT_TRUE(actions);
  click(*actions);
  ASSERT_TRUE(app->awaitWidget("accountActionsMenu", isVisible, 10s));
  keys({QStringLiteral("Up"), QStringLiteral("Return")});
  ASSERT_TRUE(app->awaitWidget("signOutConfirmButton", isVisible, 20s));
  keys({QStringLiteral("Return")});
  EXPECT_TRUE(runUntil([&] { return !service.accounts().isLinked(device); }, 20s)) << app->error;
  EXPECT_TRUE(runUntil([&] { return app->logged("account: unlinked device " + device); }, 20s)) << app->error;
  EXPECT_TRUE(app->awaitWidget("accountSignInButton", isVisible));
}

}  // namespace
}  // namespace farhand
