/*
 * Runs real downloads over loopback and checks the three ways they can end: a file on disk, a
 * refusal, or a passing failure reported as unavailable. `fetch` starts the `runFetch` coroutine,
 * which sorts exceptions into a shared `Outcome`, and turns the event loop until it is finished.
 * The servers live in the same thread and answer only while that loop runs, so a blocking wait
 * would hang. Where a download fails, the target folder must be left empty.
 */
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "FarHandCore/Update/BoundedDownload.h"
#include "FarHandCore/Update/DownloadUnavailable.h"
#include "FarHandCore/Update/UpdateRefusal.h"
#include "QtTestLoop.h"
#include "ScriptedHTTPServer.h"
#include "UpdateTestFolder.h"

using farhand::BoundedDownload;
using farhand::UpdateRefusal;
namespace fs = std::filesystem;

namespace {

// A plain HTTP server on 127.0.0.1 that answers each request target with the bytes the test gives,
// then closes the connection.
class LoopbackServer {
 public:
  using Answer = std::function<QByteArray(const QByteArray &target)>;

  explicit LoopbackServer(Answer answer) : answer_(std::move(answer)) {
    farhand::testing::testApplication();
    // Port 0 lets the system choose a free port, so tests running side by side do not collide;
    // `url` and `port` read the chosen one back.
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (auto *socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // One buffer per connection, shared with the handler below, because a request head may
        // arrive in several pieces.
        auto head = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
          head->append(socket->readAll());
          // Waits for the blank line that ends the head; answering earlier could act on a cut-off
          // target.
          if (!head->contains("\r\n\r\n")) return;
          // The second word of the request line: "GET /moved HTTP/1.1" gives "/moved". `value`
          // yields an empty array if there is no second word.
          const QByteArray target = head->split(' ').value(1);
          targets.push_back(target.toStdString());
          heads.push_back(head->toLower().toStdString());
          socket->write(answer_(target));
          // Closes only after the pending bytes are written, so a large body is still sent whole.
          socket->disconnectFromHost();
        });
      }
    });
  }

  std::string url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + path;
  }
  quint16 port() const { return server_.serverPort(); }

  std::vector<std::string> targets;
  std::vector<std::string> heads;

 private:
  Answer answer_;
  QTcpServer server_;
};

// With `withLength` false, only the closing of the connection marks the end of the body, so the
// client cannot learn the size beforehand.
QByteArray answer(int status, const QByteArray &body, const QByteArray &headers = {}, bool withLength = true) {
  QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " X\r\n" + headers;
  if (withLength) out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
  return out + "Connection: close\r\n\r\n" + body;
}

// A successful download is `finished` with the other fields at their defaults. An unavailable one
// also puts its reason in `otherError`.
struct Outcome {
  bool finished = false;
  std::optional<UpdateRefusal> refusal;
  bool unavailable = false;
  std::string otherError;
};

// Arguments are copied into the coroutine, so it does not depend on the caller's temporaries once
// it suspends.
QCoro::Task<> runFetch(BoundedDownload download, std::string url, fs::path destination,
                       std::shared_ptr<Outcome> outcome) {
  try {
    co_await download.fetch(QUrl(QString::fromStdString(url)), destination);
  } catch (const UpdateRefusal &refusal) {
    outcome->refusal = refusal;
  } catch (const farhand::DownloadUnavailable &error) {
    outcome->unavailable = true;
    outcome->otherError = error.what();
  } catch (const std::exception &error) {
    outcome->otherError = error.what();
  }
  outcome->finished = true;
}

Outcome fetch(const BoundedDownload &download, const std::string &url, const fs::path &destination) {
  auto outcome = std::make_shared<Outcome>();
  auto task = runFetch(download, url, destination, outcome);
  // On a timeout the outcome is returned with `finished` false; the coroutine shares ownership of
  // it and can still write to it later.
  EXPECT_TRUE(farhand::testing::runUntil([&] { return outcome->finished; }, std::chrono::seconds(30)));
  return *outcome;
}

std::string contents(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(BoundedDownload, StreamsTheBodyFollowingRedirectsToAnyAcceptedHostWithoutCredentials) {
  farhand::testing::testApplication();
  const QByteArray body(300'000, 'b');
  // Declared before `server`, whose handler refers to it to build the second redirect.
  farhand::testing::ScriptedHTTPServer network(
      [&](const auto &) { return farhand::testing::ScriptedHTTPServer::Response{200, body.toStdString()}; });
  LoopbackServer server([&](const QByteArray &target) {
    if (target == "/moved") return answer(302, "", "Location: /to-network\r\n");
    return answer(302, "", "Location: " + QByteArray::fromStdString(network.origin() + "/release.tar") + "\r\n");
  });
  farhand::testing::UpdateTestFolder folder;
  const auto destination = folder.path() / "update.tar";
  // The limit equals the body's 300,000 bytes exactly, so this also shows that the limit is
  // inclusive. The route is a relative redirect on the same server, then an absolute one to
  // another port.
  const auto outcome = fetch(BoundedDownload(body.size(), true), server.url("/moved"), destination);
  EXPECT_FALSE(outcome.refusal) << outcome.refusal->description();
  EXPECT_EQ(outcome.otherError, "");
  // Compared inside EXPECT_TRUE so that a mismatch prints the size and not 300,000 characters.
  EXPECT_TRUE(contents(destination) == body.toStdString()) << contents(destination).size();
  EXPECT_EQ(server.targets, (std::vector<std::string>{"/moved", "/to-network"}));
  ASSERT_EQ(network.requests().size(), 1u);
  EXPECT_EQ(network.requests()[0].target, "/release.tar");
  for (const char *header : {"authorization", "cookie", "x-tamberlowen-client"}) {
    EXPECT_FALSE(network.requests()[0].hasHeader(header)) << header;
  }
  // Exactly one entry means that no partial or temporary file remains beside the finished one.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(BoundedDownload, RefusalsLeaveNoFileBehind) {
  farhand::testing::UpdateTestFolder folder;
  const QByteArray big(200'000, 'x');
  LoopbackServer server([&](const QByteArray &target) {
    if (target == "/missing") return answer(404, "not here");
    if (target == "/big") return answer(200, big);
    // The same 200,000 bytes without a stated length, so the limit of 1000 has to be enforced by
    // counting what arrives; the row before can be refused from the header.
    if (target == "/big-unannounced") return answer(200, big, {}, false);
    // Plain HTTP is accepted for the loopback servers here, but a redirect from there to another
    // host over plain HTTP must still be refused.
    if (target == "/to-plain-http") return answer(302, "", "Location: http://updates.example.invalid/a.tar\r\n");
    return answer(410, "");
  });
  struct Case {
    const char *path;
    std::int64_t limit;
    UpdateRefusal refusal;
  };
  const Case cases[] = {
      {"/missing", 1000, UpdateRefusal::imageUnusable("download answered HTTP 404")},
      {"/big", 1000, UpdateRefusal::tooLarge(1000)},
      {"/big-unannounced", 1000, UpdateRefusal::tooLarge(1000)},
      {"/to-plain-http", 1000, UpdateRefusal::insecureSource("http://updates.example.invalid/a.tar")},
      {"/gone", 1000, UpdateRefusal::imageUnusable("download answered HTTP 410")},
  };
  // The rows share one folder, so each check for emptiness depends on the earlier rows having left
  // nothing.
  for (const auto &c : cases) {
    const auto outcome = fetch(BoundedDownload(c.limit, true), server.url(c.path), folder.path() / "update.tar");
    ASSERT_TRUE(outcome.refusal) << c.path << ": " << outcome.otherError;
    EXPECT_EQ(*outcome.refusal, c.refusal) << c.path << ": " << outcome.refusal->description();
    EXPECT_TRUE(fs::is_empty(folder.path())) << c.path;
  }
}

TEST(BoundedDownload, PassingFailuresAreUnavailableNotRefusals) {
  farhand::testing::UpdateTestFolder folder;
  quint16 closedPort = 0;
  {
    // Lives only for this block: its port was just open and is closed once it is destroyed, so
    // connecting there should fail at the network level.
    LoopbackServer gone([](const QByteArray &) { return QByteArray(); });
    closedPort = gone.port();
  }
  // The path names the status to answer: "/503" gives 503.
  LoopbackServer server([](const QByteArray &target) { return answer(target.mid(1).toInt(), "later"); });
  struct Case {
    std::string url;
    std::string reason;  // empty: the network's own text
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + std::to_string(closedPort) + "/a", ""},
      {server.url("/408"), "download answered HTTP 408"},
      {server.url("/429"), "download answered HTTP 429"},
      {server.url("/500"), "download answered HTTP 500"},
      {server.url("/503"), "download answered HTTP 503"},
  };
  for (const auto &c : cases) {
    const auto outcome = fetch(BoundedDownload(1000, true), c.url, folder.path() / "update.tar");
    EXPECT_FALSE(outcome.refusal) << c.url;
    EXPECT_TRUE(outcome.unavailable) << c.url;
    if (!c.reason.empty()) {
      EXPECT_EQ(outcome.otherError, c.reason);
    }
    // For the closed port the text depends on the platform, so it only has to be present.
    EXPECT_NE(outcome.otherError, "") << c.url;
    EXPECT_TRUE(fs::is_empty(folder.path())) << c.url;
  }
}

}  // namespace
