// The service's one port under hostile HTTP and WebSocket clients: malformed bytes, unmasked
// frames, stalled requests, WebSockets that never authenticate and floods of unfinished
// connections, over real TCP, with the service in process and as its own process under a 1,024
// open-file limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "QtTestLoop.h"
#include "SignallingTestClient.h"
#include "TestService.h"
#include "TolvaneCore/Base64.h"

namespace farhand::testservice {
namespace {

using namespace std::chrono_literals;
using farhand::testing::runFor;
using farhand::testing::runUntil;

struct Answer {
  int status = 0;
  std::string head;  // status line and headers
  std::string body;
  bool closed = false;  // the service closed the connection
};

Answer parse(const QByteArray &bytes, bool closed) {
  Answer answer;
  answer.closed = closed;
  const auto headEnd = bytes.indexOf("\r\n\r\n");
  if (!bytes.startsWith("HTTP/1.1 ") || headEnd < 0) return answer;
  answer.status = bytes.mid(9, 3).toInt();
  answer.head = bytes.left(headEnd + 2).toStdString();
  answer.body = bytes.mid(headEnd + 4).toStdString();
  return answer;
}

// Sends `bytes` on a fresh connection to the in-process service and collects what comes back until
// the service closes the connection (or `limit` passes).
Answer exchange(std::uint16_t port, const QByteArray &bytes, std::chrono::milliseconds limit = 5s) {
  QTcpSocket socket;
  QByteArray received;
  QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
  socket.connectToHost(QHostAddress::LocalHost, port);
  if (!runUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5s)) return {};
  socket.write(bytes);
  const bool closed = runUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, limit);
  received += socket.readAll();
  return parse(received, closed);
}

// The service's error envelope, its strings valid UTF-8 (the JSON reader refuses anything else).
void expectEnvelope(const Answer &answer, const std::string &code, const std::string &what) {
  ASSERT_NE(answer.status, 0) << what << ": no answer";
  nlohmann::json body;
  ASSERT_NO_THROW(body = nlohmann::json::parse(answer.body)) << what << ": " << answer.body;
  EXPECT_EQ(body["error"]["code"], code) << what;
  EXPECT_TRUE(body["error"]["message"].is_string()) << what;
  EXPECT_TRUE(body["error"]["requestId"].is_string()) << what;
  EXPECT_TRUE(answer.closed) << what;
}

// A WebSocket handshake request for "/ws" with this Sec-WebSocket-Key (none: without the header).
QByteArray upgrade(std::optional<QByteArray> key) {
  QByteArray head =
      "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Version: 13\r\n";
  if (key) head += "Sec-WebSocket-Key: " + *key + "\r\n";
  return head + "\r\n";
}

// A well-formed WebSocket handshake request for "/ws" with `from` replaced by `to` (a whole line
// with its end, replaced by nothing, drops it).
QByteArray upgradeWith(const QByteArray &from, const QByteArray &to) {
  return upgrade("AAECAwQFBgcICQoLDA0ODw==").replace(from, to);
}

TEST(TestServiceFrontDoor, MalformedRequestsGetAnErrorEnvelopeAndTheServiceAnswersOn) {
  farhand::testing::testApplication();
  TestService service;
  ASSERT_TRUE(service.listen());
  struct Case {
    const char *what;
    QByteArray bytes;
    int status;
    std::string code;
    std::string header = {};  // a header line the answer must carry
  };
  const QByteArray longHead = "GET / HTTP/1.1\r\nX-Long: " + QByteArray(70 * 1024, 'a');
  const Case cases[] = {
      {"a path that is not UTF-8", "GET /\xff HTTP/1.1\r\nHost: x\r\n\r\n", 404, "not_found"},
      {"an account path that is not UTF-8", "POST /v1/auth/device/\xff HTTP/1.1\r\nHost: x\r\n\r\n", 404, "not_found"},
      {"a device path that is not UTF-8",
       "GET /v1/devices/\xc3\x28 HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer x\r\n\r\n", 401, "unauthenticated"},
      {"header values that are not UTF-8",
       "POST /v1/auth/device/\xfe HTTP/1.1\r\nHost: x\r\nIdempotency-Key: \xff\xfe\r\nAuthorization: Bearer \x80\r\n"
       "Content-Length: 2\r\n\r\n{}",
       404, "not_found"},
      {"a body that is not UTF-8",
       "POST /v1/auth/device/token HTTP/1.1\r\nHost: x\r\nContent-Length: 12\r\n\r\n{\"code\":\"\xff\"}", 400,
       "bad_request"},
      {"a request line of one word", "GARBAGE\r\n\r\n", 400, "bad_request"},
      {"a request line of another protocol", "GET / SPDY/3\r\n\r\n", 400, "bad_request"},
      {"a head over 64 KiB", longHead, 400, "bad_request"},
      {"a Content-Length that is no number",
       "POST /v1/auth/device/token HTTP/1.1\r\nHost: x\r\nContent-Length: ten\r\n\r\n", 400, "bad_request"},
      {"a negative Content-Length", "POST /v1/auth/device/token HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n", 400,
       "bad_request"},
      {"a Content-Length over 1 MiB",
       "POST /v1/auth/device/token HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999\r\n\r\n", 400, "bad_request"},
      {"a WebSocket upgrade without a key", upgrade(std::nullopt), 400, "bad_request"},
      {"a WebSocket key that is not base64", upgrade("not a key, not base64!!"), 400, "bad_request"},
      {"a WebSocket key of 15 bytes", upgrade("AAECAwQFBgcICQoLDA0O"), 400, "bad_request"},
      {"a WebSocket key of 17 bytes", upgrade("AAECAwQFBgcICQoLDA0ODxA="), 400, "bad_request"},
      {"a WebSocket key of 16 bytes and junk", upgrade("AAECAwQFBgcICQoLDA0ODw==AAAA"), 400, "bad_request"},
      {"an upgrade without Connection", upgradeWith("Connection: Upgrade\r\n", ""), 400, "bad_request"},
      {"an upgrade whose Connection is not Upgrade", upgradeWith("Connection: Upgrade", "Connection: keep-alive"), 400,
       "bad_request"},
      {"an upgrade without Host", upgradeWith("Host: 127.0.0.1\r\n", ""), 400, "bad_request"},
      {"an upgrade over HTTP/1.0", upgradeWith("HTTP/1.1", "HTTP/1.0"), 400, "bad_request"},
      {"an upgrade by POST", upgradeWith("GET ", "POST "), 400, "bad_request"},
      {"an upgrade without Sec-WebSocket-Version", upgradeWith("Sec-WebSocket-Version: 13\r\n", ""), 426,
       "unsupported_version", "Sec-WebSocket-Version: 13\r\n"},
      {"an upgrade of another WebSocket version", upgradeWith("Sec-WebSocket-Version: 13", "Sec-WebSocket-Version: 8"),
       400, "bad_request", "Sec-WebSocket-Version: 13\r\n"},
      {"two Content-Length headers that differ",
       "POST /v1/auth/device/token HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}}", 400,
       "bad_request"},
      {"a Content-Length list whose values differ",
       "POST /v1/auth/device/token HTTP/1.1\r\nHost: x\r\nContent-Length: 2, 3\r\n\r\n{}}", 400, "bad_request"},
      {"a header with a space before its colon", "GET /nothing HTTP/1.1\r\nHost: x\r\nAccept : */*\r\n\r\n", 400,
       "bad_request"},
      {"a header line without a colon", "GET /nothing HTTP/1.1\r\nHost: x\r\nAccept\r\n\r\n", 400, "bad_request"},
      {"a header line folded onto the one before", "GET /nothing HTTP/1.1\r\nHost: x\r\nAccept: a,\r\n b\r\n\r\n", 400,
       "bad_request"},
      {"an HTTP/1.1 request without Host", "GET /nothing HTTP/1.1\r\nAccept: */*\r\n\r\n", 400, "bad_request"},
      {"two Host headers", "GET /nothing HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", 400, "bad_request"},
      {"two Host headers that agree", "GET /nothing HTTP/1.0\r\nHost: x\r\nhost: x\r\n\r\n", 400, "bad_request"},
      {"an upgrade with two Host headers", upgradeWith("Host: 127.0.0.1\r\n", "Host: 127.0.0.1\r\nHost: 127.0.0.1\r\n"),
       400, "bad_request"},
      {"an upgrade with a space before a colon", upgradeWith("Upgrade: websocket", "Upgrade : websocket"), 400,
       "bad_request"},
      {"an upgrade with two Sec-WebSocket-Key headers",
       upgradeWith("Sec-WebSocket-Version: 13\r\n",
                   "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: AAECAwQFBgcICQoLDA0ODw==\r\n"),
       400, "bad_request"},
      {"an upgrade to an unknown path", upgradeWith("GET /ws ", "GET /elsewhere "), 404, "not_found"},
      // An HTTP/1.0 request needs no Host.
      {"an HTTP/1.0 request without Host", "GET /nothing HTTP/1.0\r\n\r\n", 404, "not_found"},
      // Repeating the same length is allowed: the request is read and answered.
      {"two Content-Length headers that agree",
       "POST /nothing HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\ncontent-length: 2\r\n\r\n{}", 404, "not_found"},
  };
  for (const auto &c : cases) {
    const auto answer = exchange(service.port(), c.bytes);
    EXPECT_EQ(answer.status, c.status) << c.what;
    expectEnvelope(answer, c.code, c.what);
    if (!c.header.empty()) {
      EXPECT_NE(answer.head.find("\r\n" + c.header), std::string::npos) << c.what << answer.head;
    }
    // The next well-formed request is answered as ever.
    const auto next = exchange(service.port(), "GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(next.status, 404) << "after " << c.what;
  }
  // None of the refused upgrades reached the WebSocket server; a well-formed one, its Connection a
  // list, still does.
  EXPECT_TRUE(service.liveConnections().empty());
  QTcpSocket accepted;
  accepted.connectToHost(QHostAddress::LocalHost, service.port());
  ASSERT_TRUE(runUntil([&] { return accepted.state() == QAbstractSocket::ConnectedState; }, 5s));
  accepted.write(upgradeWith("Connection: Upgrade", "Connection: keep-alive, Upgrade"));
  EXPECT_TRUE(runUntil([&] { return service.liveConnections().size() == 1; }, 5s));
  // The replaced bytes are sent as U+FFFD.
  EXPECT_NE(exchange(service.port(), "GET /\xff HTTP/1.1\r\nHost: x\r\n\r\n").body.find("/\xef\xbf\xbd"),
            std::string::npos);
}

TEST(TestServiceFrontDoor, StalledRequestsAreAnsweredOrClosedAtTheirTimeOutsButWebSocketsStay) {
  farhand::testing::testApplication();
  TestService::Options options;
  options.http.head = 300ms;
  options.http.body = 300ms;
  options.http.idle = 300ms;
  TestService service(options);
  ASSERT_TRUE(service.listen());

  // A signalling connection first, so that it lives through every time-out below.
  QWebSocket webSocket;
  std::vector<QString> frames;
  QObject::connect(&webSocket, &QWebSocket::textMessageReceived, [&](const QString &text) { frames.push_back(text); });
  webSocket.open(service.url());
  ASSERT_TRUE(runUntil([&] { return frames.size() == 1; }, 5s));  // the challenge

  struct Case {
    const char *what;
    QByteArray bytes;
    int status;  // 0: closed without an answer
  };
  const Case cases[] = {
      {"nothing sent", "", 0},
      {"half a head", "GET /nothing HTTP/1.1\r\nHost: x\r\n", 408},
      {"half a body", "POST /v1/auth/device/token HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"code\":", 408},
  };
  for (const auto &c : cases) {
    const auto answer = exchange(service.port(), c.bytes, 5s);
    EXPECT_TRUE(answer.closed) << c.what << " was never closed";
    EXPECT_EQ(answer.status, c.status) << c.what;
    if (c.status != 0) expectEnvelope(answer, "request_timeout", c.what);
  }

  // Idle well past every HTTP time-out, the WebSocket is open and carries frames both ways.
  runFor(1s);
  EXPECT_EQ(webSocket.state(), QAbstractSocket::ConnectedState);
  EXPECT_TRUE(service.closeCodes().empty());
  ASSERT_EQ(service.liveConnections().size(), 1u);
  service.pushChallenge(service.liveConnections().front());
  EXPECT_TRUE(runUntil([&] { return frames.size() == 2; }, 5s));
  webSocket.sendTextMessage(QStringLiteral("{}"));
  EXPECT_TRUE(runUntil([&] { return frames.size() == 3; }, 5s));  // the refusal of that frame
}

// What a WebSocket frame from the service says: its opcode and, for a close, its code.
struct ServerFrame {
  int opcode = -1;
  int closeCode = 0;
};

// Takes the complete frames of the service (unmasked) off the front of `bytes`.
std::vector<ServerFrame> takeFrames(std::string &bytes) {
  std::vector<ServerFrame> frames;
  for (;;) {
    if (bytes.size() < 2) return frames;
    std::size_t length = static_cast<unsigned char>(bytes[1]) & 0x7f;
    std::size_t at = 2;
    const std::size_t extended = length == 126 ? 2 : length == 127 ? 8 : 0;
    if (bytes.size() < at + extended) return frames;
    if (extended > 0) {
      length = 0;
      for (std::size_t i = 0; i < extended; ++i)
        length = length << 8 | static_cast<unsigned char>(bytes[at + i]);
      at += extended;
    }
    if (bytes.size() < at + length) return frames;
    ServerFrame frame;
    frame.opcode = static_cast<unsigned char>(bytes[0]) & 0x0f;
    if (frame.opcode == 8 && length >= 2) {
      frame.closeCode = static_cast<unsigned char>(bytes[at]) << 8 | static_cast<unsigned char>(bytes[at + 1]);
    }
    frames.push_back(frame);
    bytes.erase(0, at + length);
  }
}

// A client's frame with FIN set: masked (with a fixed key) or not.
QByteArray clientFrame(int opcode, const QByteArray &payload, bool masked) {
  QByteArray frame(1, static_cast<char>(0x80 | opcode));
  const int maskBit = masked ? 0x80 : 0;
  const auto size = payload.size();
  if (size < 126) {
    frame += static_cast<char>(maskBit | static_cast<int>(size));
  } else {
    const int lengthBytes = size < 65536 ? 2 : 8;
    frame += static_cast<char>(maskBit | (lengthBytes == 2 ? 126 : 127));
    for (int shift = 8 * (lengthBytes - 1); shift >= 0; shift -= 8)
      frame += static_cast<char>((size >> shift) & 0xff);
  }
  if (!masked) return frame + payload;
  const char key[4] = {0x11, 0x22, 0x33, 0x44};
  frame.append(key, 4);
  for (qsizetype i = 0; i < size; ++i)
    frame += static_cast<char>(payload[i] ^ key[i % 4]);
  return frame;
}

// What comes back from the service over one upgraded connection of the test's own making.
struct RawWebSocket {
  QTcpSocket socket;
  std::string received;  // after the handshake answer
  bool upgraded = false;

  bool open(std::uint16_t port) {
    QObject::connect(&socket, &QTcpSocket::readyRead, [this] {
      received += socket.readAll().toStdString();
      if (upgraded) return;
      const auto headEnd = received.find("\r\n\r\n");
      if (headEnd == std::string::npos) return;
      upgraded = received.starts_with("HTTP/1.1 101");
      received.erase(0, headEnd + 4);
    });
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!runUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5s)) return false;
    socket.write(upgrade("AAECAwQFBgcICQoLDA0ODw=="));
    return runUntil([&] { return upgraded && !received.empty(); }, 5s);  // and the challenge
  }
  std::vector<ServerFrame> frames() {
    std::string bytes = received;
    return takeFrames(bytes);
  }
};

// RFC 6455 asks every client frame to be masked: one that is not fails its connection with 1002,
// and neither it nor anything behind it reaches the service.
TEST(TestServiceFrontDoor, AnUnmaskedClientFrameFailsItsConnection) {
  farhand::testing::testApplication();
  TestService service;
  ASSERT_TRUE(service.listen());
  const QByteArray masked300 = clientFrame(1, QByteArray(300, 'm'), true);
  struct Case {
    const char *what;
    std::vector<QByteArray> writes;  // each sent once the service answered the one before
    bool fails;
  };
  const Case cases[] = {
      {"masked frames, short and long", {clientFrame(1, "{}", true), masked300}, false},
      {"an unmasked text frame", {clientFrame(1, "unmasked", false)}, true},
      {"an unmasked frame right behind a masked one", {masked300 + clientFrame(1, "unmasked", false)}, true},
      {"an unmasked frame after masked ones were answered",
       {clientFrame(1, "{}", true), masked300, clientFrame(2, "unmasked", false)},
       true},
      {"an unmasked frame after a masked one of 200 KB",
       {clientFrame(2, QByteArray(200 * 1024, 'b'), true), clientFrame(1, "unmasked", false)},
       true},
      {"an unmasked ping", {clientFrame(9, "", false)}, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    RawWebSocket client;
    ASSERT_TRUE(client.open(service.port()));
    std::size_t answered = client.frames().size();  // the challenge
    for (const auto &bytes : c.writes) {
      client.socket.write(bytes);
      if (&bytes == &c.writes.back()) break;
      ASSERT_TRUE(runUntil([&] { return client.frames().size() > answered; }, 5s)) << "no answer";
      answered = client.frames().size();
    }
    if (c.fails) {
      ASSERT_TRUE(runUntil([&] { return client.socket.state() == QAbstractSocket::UnconnectedState; }, 5s));
      client.received += client.socket.readAll().toStdString();
      const auto frames = client.frames();
      ASSERT_FALSE(frames.empty());
      EXPECT_EQ(frames.back().opcode, 8);
      EXPECT_EQ(frames.back().closeCode, 1002);
      for (const auto &frame : service.receivedFrames())
        EXPECT_NE(frame.text, "unmasked");
    } else {
      EXPECT_TRUE(runUntil([&] { return client.frames().size() > answered; }, 5s)) << "no answer";
      EXPECT_EQ(client.socket.state(), QAbstractSocket::ConnectedState);
    }
  }
  EXPECT_EQ(exchange(service.port(), "GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n").status, 404);
}

// A WebSocket has its time to send a valid "register" or "hello"; one that does not is closed with
// 1008, one that did stays past that time.
TEST(TestServiceFrontDoor, AWebSocketThatDoesNotAuthenticateInTimeIsClosed) {
  farhand::testing::testApplication();
  TestService::Options options;
  options.http.authenticate = 1s;
  TestService service(options);
  ASSERT_TRUE(service.listen());
  SignallingDevice registered;  // before the others, so its own time is over first
  registered.connectAs(service.url(), "host");
  ASSERT_FALSE(::testing::Test::HasFatalFailure());

  test_support::TestDeviceKey stranger;
  struct Case {
    const char *what;
    std::function<void(RawClient &)> act;
  };
  const Case cases[] = {
      {"silent", [](RawClient &) {}},
      {"a frame that is no envelope", [](RawClient &client) { client.send("{}"); }},
      {"a hello whose signature does not verify",
       [&](RawClient &client) {
         client.challengeNonce();
         client.request("hello", helloPayload(stranger, registered.deviceId, std::vector<std::uint8_t>(32, 7), "host"));
       }},
  };
  std::vector<std::unique_ptr<RawClient>> clients;
  for (const auto &c : cases) {
    clients.push_back(std::make_unique<RawClient>(service.url()));
    c.act(*clients.back());
  }
  for (std::size_t i = 0; i < clients.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    QWebSocket &socket = clients[i]->socket();
    EXPECT_TRUE(runUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 10s));
    EXPECT_EQ(socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
  }
  EXPECT_EQ(registered.client->socket().state(), QAbstractSocket::ConnectedState);
  registered.client->request("heartbeat", nlohmann::json::object());
  EXPECT_TRUE(registered.client->next("heartbeat_ok"));
}

// ---- the service as its own process ----

// CPU seconds (user and system) the process has used so far, from /proc/PID/stat.
double cpuSeconds(qint64 pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto nameEnd = text.rfind(')');
  if (nameEnd == std::string::npos) return -1;
  std::istringstream fields(text.substr(nameEnd + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  for (int index = 3; fields >> field; ++index) {  // field 3 is the state
    if (index == 14) user = std::stoull(field);
    if (index == 15) {
      system = std::stoull(field);
      break;
    }
  }
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Resident memory of the process in bytes, from /proc/PID/status (VmRSS), or 0.
std::size_t residentBytes(qint64 pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(file, line);) {
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;  // in kB
  }
  return 0;
}

// A plain loopback TCP connection, not blocking.
int connectTo(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0) ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
  return fd;
}

// Waits (bounded) until `fd` is ready for `events`.
bool ready(int fd, short events, std::chrono::milliseconds limit) {
  pollfd item{fd, events, 0};
  return ::poll(&item, 1, static_cast<int>(limit.count())) == 1 && (item.revents & events) != 0;
}

// One well-formed request over plain sockets; the status of its answer, or 0.
int statusOf(std::uint16_t port, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const int fd = connectTo(port);
  std::string received;
  if (ready(fd, POLLOUT, limit)) {
    const std::string request = "GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      while (received.find("\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!ready(fd, POLLIN, left)) break;
        char buffer[512];
        const auto count = ::recv(fd, buffer, sizeof buffer, 0);
        if (count <= 0) break;
        received.append(buffer, static_cast<std::size_t>(count));
      }
    }
  }
  ::close(fd);
  return received.starts_with("HTTP/1.1 ") ? std::stoi(received.substr(9, 3)) : 0;
}

// The service under `nofile` open files, started by prlimit (which becomes the service, so its
// process ID is the service's); answers the port, or 0.
std::uint16_t startLimited(QProcess &process, const QString &nofile, const QStringList &arguments = {}) {
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.start(QStringLiteral("prlimit"), QStringList{QStringLiteral("--nofile=") + nofile, QStringLiteral("--"),
                                                       QStringLiteral(TEST_SERVICE_PATH), QStringLiteral("--print-port")} +
                                               arguments);
  if (!process.waitForStarted(10000) || !runUntil([&] { return process.canReadLine(); }, 10s)) return 0;
  return static_cast<std::uint16_t>(QString::fromUtf8(process.readLine()).trimmed().toInt());
}

// CPU seconds the process uses over the next two seconds.
double cpuOverTwoSeconds(qint64 pid) {
  const double before = cpuSeconds(pid);
  runFor(2s);
  return cpuSeconds(pid) - before;
}

void stop(QProcess &process) {
  process.terminate();
  ASSERT_TRUE(runUntil([&] { return process.state() == QProcess::NotRunning; }, 10s));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0);
}

TEST(TestServiceFrontDoor, AFloodOfUnfinishedRequestsStopsNeitherAnswersNorIdling) {
  farhand::testing::testApplication();
  QProcess process;
  // Time-outs far beyond the test, so that only the cap keeps descriptors free.
  const auto port = startLimited(process, QStringLiteral("1024"),
                                 {QStringLiteral("--head-timeout-ms"), QStringLiteral("600000"),
                                  QStringLiteral("--idle-timeout-ms"), QStringLiteral("600000")});
  ASSERT_GT(port, 0);
  ASSERT_EQ(statusOf(port, 5s), 404);

  // 1,100 connections, each with half a head and no more.
  const std::string halfHead = "GET /nothing HTTP/1.1\r\nHost: flood\r\n";
  std::vector<int> flood;
  int sent = 0;
  for (int i = 0; i < 1100; ++i) {
    const int fd = connectTo(port);
    ASSERT_GE(fd, 0) << "connection " << i;
    flood.push_back(fd);
    if (ready(fd, POLLOUT, 5s) && ::send(fd, halfHead.data(), halfHead.size(), MSG_NOSIGNAL) > 0) ++sent;
  }
  EXPECT_EQ(sent, 1100);

  // A well-formed request is still answered (the oldest unfinished ones gave way) ...
  int status = 0;
  EXPECT_TRUE(runUntil([&] { return (status = statusOf(port, 1s)) == 404; }, 15s)) << "last status " << status;
  // ... and the service, with the flood still held, idles instead of spinning on accept.
  EXPECT_LT(cpuOverTwoSeconds(process.processId()), 0.3) << "CPU seconds over two seconds";
  EXPECT_EQ(process.state(), QProcess::Running);

  for (const int fd : flood)
    ::close(fd);
  stop(process);
}

// Whether the service has closed `fd` (what it sent before is read and dropped).
bool closedByService(int fd) {
  char buffer[4096];
  for (;;) {
    const auto count = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (count > 0) continue;
    return count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
  }
}

// Connections that never finish anything hold the service's every place: idle WebSocket upgrades,
// half-open requests, or both. The oldest of them give way to each newcomer, so a good request is
// answered within a second, and an authenticated client is never the one given up.
TEST(TestServiceFrontDoor, IdleAndHalfOpenConnectionsGiveWayButAnAuthenticatedClientStays) {
  farhand::testing::testApplication();
  struct Case {
    const char *what;
    int idleUpgrades;
    int halfOpen;
  };
  const Case cases[] = {
      {"1,030 idle WebSocket upgrades", 1030, 0},
      {"300 idle WebSockets and 1,100 half-open requests", 300, 1100},
  };
  const QByteArray handshake = upgrade("AAECAwQFBgcICQoLDA0ODw==");
  const std::string halfHead = "GET /nothing HTTP/1.1\r\nHost: flood\r\n";
  constexpr std::size_t cap = 768;  // the service's cap under 1,024 open files
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    QProcess process;
    // Time-outs far beyond the test, so that only the cap makes room.
    const auto port = startLimited(
        process, QStringLiteral("1024"),
        {QStringLiteral("--head-timeout-ms"), QStringLiteral("600000"), QStringLiteral("--idle-timeout-ms"),
         QStringLiteral("600000"), QStringLiteral("--authenticate-timeout-ms"), QStringLiteral("600000")});
    ASSERT_GT(port, 0);
    SignallingDevice client;
    client.connectAs(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)), "host");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    std::vector<int> flood;
    int sent = 0;
    const auto open = [&](const char *bytes, std::size_t size) {
      const int fd = connectTo(port);
      if (fd < 0) return;
      flood.push_back(fd);
      if (ready(fd, POLLOUT, 5s) && ::send(fd, bytes, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size)) ++sent;
    };
    for (int i = 0; i < c.idleUpgrades; ++i)
      open(handshake.constData(), static_cast<std::size_t>(handshake.size()));
    for (int i = 0; i < c.halfOpen; ++i)
      open(halfHead.data(), halfHead.size());
    EXPECT_EQ(sent, c.idleUpgrades + c.halfOpen);

    // Once the service has taken the flood, the oldest of it gave way ...
    const std::size_t mustGo = flood.size() + 1 - cap;
    std::size_t gone = 0;
    std::vector<bool> closed(flood.size(), false);
    EXPECT_TRUE(runUntil(
        [&] {
          for (std::size_t i = 0; i < flood.size(); ++i)
            if (!closed[i] && closedByService(flood[i])) closed[i] = true, ++gone;
          return gone >= mustGo;
        },
        30s))
        << gone << " of the flood closed";
    // ... and good requests are answered within a second each, the flood still held.
    int status = 0;
    EXPECT_TRUE(runUntil([&] { return (status = statusOf(port, 1s)) == 404; }, 15s)) << "last status " << status;
    for (int round = 0; round < 3; ++round)
      EXPECT_EQ(statusOf(port, 1s), 404) << "round " << round;
    // The authenticated client was never given up.
    EXPECT_EQ(client.client->socket().state(), QAbstractSocket::ConnectedState);
    client.client->request("heartbeat", nlohmann::json::object());
    EXPECT_TRUE(client.client->next("heartbeat_ok"));

    for (const int fd : flood)
      ::close(fd);
    stop(process);
  }
}

// One connection of a flood: registers a throwaway key of its own and then says nothing more.
struct SilentRegistrant {
  test_support::TestDeviceKey key;
  QWebSocket socket;
  bool asked = false;
  bool registered = false;

  explicit SilentRegistrant(const QUrl &url) {
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString &text) {
      const auto frame = Envelope::decode(text.toStdString());
      if (!frame) return;
      if (frame->type == "challenge" && !asked) {
        asked = true;
        const auto nonce = nlohmann::json::parse(frame->payload).at("nonce").get<std::string>();
        const auto payload =
            registerPayload(key, TolvaneCore::Base64::decode(nonce).value_or(std::vector<std::uint8_t>{}));
        socket.sendTextMessage(
            QString::fromStdString(*Envelope::encodeObject("register", "r-1", std::nullopt, 1, payload)));
      } else if (frame->type == "register_ok") {
        registered = true;
      }
    });
    socket.open(url);
  }
  bool settled() const { return registered || socket.state() == QAbstractSocket::UnconnectedState; }
};

// Connections that register a throwaway key each and then stay silent fill the service's every
// place: at the cap the one heard from least recently gives way to each newcomer, so a good request
// is answered within a second, and a client that keeps its heartbeats is never the one given up.
TEST(TestServiceFrontDoor, ARegisteredAndSilentFloodGivesWayButAHeartbeatingClientStays) {
  farhand::testing::testApplication();
  QProcess process;
  // No silence limit and no authentication deadline within the test: only the cap makes room.
  const auto port =
      startLimited(process, QStringLiteral("1024"),
                   {QStringLiteral("--heartbeat-sec"), QStringLiteral("1"), QStringLiteral("--silent-close-sec"),
                    QStringLiteral("0"), QStringLiteral("--authenticate-timeout-ms"), QStringLiteral("600000")});
  ASSERT_GT(port, 0);
  const QUrl url(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port));
  SignallingDevice client;
  client.connectAs(url, "host");
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  // It heartbeats at the interval the greeting announced, as the service's own clients do.
  int heartbeatsSent = 0;
  const auto heartbeat = [&] {
    client.client->request("heartbeat", nlohmann::json::object());
    ++heartbeatsSent;
  };
  QTimer heartbeats;
  QObject::connect(&heartbeats, &QTimer::timeout, heartbeat);
  heartbeats.start(1s);
  heartbeat();
  ASSERT_TRUE(client.client->next("heartbeat_ok"));

  constexpr std::size_t cap = 768;  // the service's cap under 1,024 open files
  constexpr std::size_t floodSize = 800;
  std::vector<std::unique_ptr<SilentRegistrant>> flood;
  while (flood.size() < floodSize) {
    const auto first = flood.size();
    for (int i = 0; i < 100; ++i)
      flood.push_back(std::make_unique<SilentRegistrant>(url));
    ASSERT_TRUE(runUntil(
        [&] {
          return std::all_of(flood.begin() + static_cast<long>(first), flood.end(),
                             [](const auto &one) { return one->settled(); });
        },
        30s))
        << "flood connections " << first << " to " << flood.size();
  }
  const auto count = [&](auto predicate) { return static_cast<std::size_t>(std::ranges::count_if(flood, predicate)); };
  EXPECT_EQ(count([](const auto &one) { return one->registered; }), floodSize);
  // Past the cap, the earliest registered gave way to the latest.
  const auto closed = [&] {
    return count([](const auto &one) { return one->socket.state() == QAbstractSocket::UnconnectedState; });
  };
  EXPECT_TRUE(runUntil([&] { return closed() >= floodSize + 1 - cap; }, 15s)) << closed() << " closed";
  const auto gone = closed();
  for (std::size_t i = 0; i < flood.size(); ++i)
    if (flood[i]->socket.state() == QAbstractSocket::UnconnectedState) {
      EXPECT_LT(i, gone + 100) << "registrant " << i;
    }

  // Good requests are answered within a second each, the flood still held, now and once the
  // client's place rests on its heartbeats alone (its "hello" is more than two intervals old).
  EXPECT_EQ(statusOf(port, 1s), 404) << "right after the flood";
  ASSERT_TRUE(runUntil([&] { return heartbeatsSent >= 5; }, 15s));
  for (int round = 0; round < 4; ++round)
    EXPECT_EQ(statusOf(port, 1s), 404) << "round " << round;
  // The heartbeating client was never given up, and its heartbeats are answered as ever.
  EXPECT_EQ(client.client->socket().state(), QAbstractSocket::ConnectedState);
  heartbeat();
  EXPECT_TRUE(client.client->next("heartbeat_ok"));

  heartbeats.stop();
  flood.clear();
  stop(process);
}

// A signalling connection of a QWebSocket to the service as its own process, open and past the
// service's first frame (the challenge).
struct Signalling {
  QWebSocket socket;
  int framesIn = 0;
  bool open(std::uint16_t port) {
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString &) { ++framesIn; });
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)));
    return runUntil([&] { return framesIn == 1; }, 10s);
  }
};

// The service keeps a bounded record of what it receives: a long run of frames leaves its memory
// where it was.
TEST(TestServiceFrontDoor, ManyWebSocketFramesLeaveTheServiceMemoryAsItWas) {
  farhand::testing::testApplication();
  QProcess process;
  // Under AddressSanitizer freed memory waits in a quarantine of up to 256 MiB before it can be used
  // again, which the resident size would count as held: the service runs without one here.
  if (auto environment = QProcessEnvironment::systemEnvironment();
      environment.contains(QStringLiteral("ASAN_OPTIONS"))) {
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":quarantine_size_mb=0"));
    process.setProcessEnvironment(environment);
  }
  // The signalling connection never authenticates: its time for that lasts beyond the test.
  const auto port = startLimited(process, QStringLiteral("1024"),
                                 {QStringLiteral("--authenticate-timeout-ms"), QStringLiteral("600000")});
  ASSERT_GT(port, 0);
  Signalling signalling;
  ASSERT_TRUE(signalling.open(port));
  // Every frame is 2 KiB that is no envelope, so the service answers each one ("bad_request"):
  // the answers pace the sender, a thousand frames at a time.
  const QString frame(2048, QLatin1Char('x'));
  int sent = 0;
  const auto sendThousand = [&] {
    for (int i = 0; i < 1000; ++i)
      signalling.socket.sendTextMessage(frame);
    sent += 1000;
    return runUntil([&] { return signalling.framesIn == 1 + sent; }, 30s);
  };
  ASSERT_TRUE(sendThousand());  // the service's allocator warmed up
  const std::size_t before = residentBytes(process.processId());
  ASSERT_GT(before, 0u);
  for (int batch = 0; batch < 25; ++batch)
    ASSERT_TRUE(sendThousand()) << "answers " << signalling.framesIn - 1 << " of " << sent;
  const std::size_t after = residentBytes(process.processId());
  EXPECT_LT(after, before + 20 * 1024 * 1024) << "resident before " << before << ", after " << after;
  signalling.socket.close();
  stop(process);
}

// A message over 1 MiB ends its connection with 1009 ("too big"); a frame that declares 1 GiB is
// refused from its header while its payload is still arriving, so the service never holds it.
TEST(TestServiceFrontDoor, AWebSocketMessageOverOneMebibyteIsRefusedWithoutBeingBuffered) {
  farhand::testing::testApplication();
  QProcess process;
  const auto port = startLimited(process, QStringLiteral("1024"));
  ASSERT_GT(port, 0);

  // 2 MiB in one message, which the client sends as frames of its own size.
  Signalling signalling;
  ASSERT_TRUE(signalling.open(port));
  signalling.socket.sendTextMessage(QString(2 * 1024 * 1024, QLatin1Char('x')));
  ASSERT_TRUE(runUntil([&] { return signalling.socket.state() == QAbstractSocket::UnconnectedState; }, 15s));
  EXPECT_EQ(signalling.socket.closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);

  // One frame that declares 1 GiB, its payload sent as fast as the service takes it.
  const std::size_t before = residentBytes(process.processId());
  const int fd = connectTo(port);
  ASSERT_TRUE(ready(fd, POLLOUT, 5s));
  const QByteArray handshake = upgrade("AAECAwQFBgcICQoLDA0ODw==");
  ASSERT_EQ(::send(fd, handshake.data(), static_cast<std::size_t>(handshake.size()), MSG_NOSIGNAL), handshake.size());
  std::string received;
  const auto receive = [&](std::chrono::milliseconds limit) {
    if (!ready(fd, POLLIN, limit)) return false;
    char buffer[4096];
    const auto count = ::recv(fd, buffer, sizeof buffer, 0);
    if (count <= 0) return false;
    received.append(buffer, static_cast<std::size_t>(count));
    return true;
  };
  while (received.find("\r\n\r\n") == std::string::npos)
    ASSERT_TRUE(receive(5s)) << "no handshake answer";
  ASSERT_TRUE(received.starts_with("HTTP/1.1 101")) << received;
  received.erase(0, received.find("\r\n\r\n") + 4);
  // FIN and binary; masked, with a 64-bit length of 2^30; the mask.
  const char header[] = {'\x82', '\xff', 0, 0, 0, 0, 0x40, 0, 0, 0, 1, 2, 3, 4};
  ASSERT_EQ(::send(fd, header, sizeof header, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof header));
  const std::string chunk(64 * 1024, '\0');
  std::size_t payloadSent = 0;
  std::optional<int> closeCode;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  constexpr std::size_t payloadLimit = std::size_t{256} << 20;
  while (!closeCode && std::chrono::steady_clock::now() < deadline) {
    bool sentMore = false;
    if (payloadSent < payloadLimit && ready(fd, POLLOUT, 0ms)) {
      const auto count = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (count > 0) payloadSent += static_cast<std::size_t>(count);
      sentMore = count > 0;
    }
    if (!receive(sentMore ? 0ms : 50ms)) continue;
    for (const auto &frame : takeFrames(received))
      if (frame.opcode == 8) closeCode = frame.closeCode;
  }
  ::close(fd);
  ASSERT_TRUE(closeCode.has_value()) << "no close after " << payloadSent << " bytes of payload";
  EXPECT_EQ(*closeCode, 1009);
  EXPECT_LT(payloadSent, payloadLimit);
  EXPECT_LT(residentBytes(process.processId()), before + 20 * 1024 * 1024);
  EXPECT_EQ(statusOf(port, 5s), 404);  // and it answers on
  stop(process);
}

// With a cap above what its descriptors allow, once signalling connections hold every descriptor
// the service takes no connection and burns no CPU until one of them goes.
TEST(TestServiceFrontDoor, WithNoDescriptorFreeTheServiceWaitsIdleAndAcceptsOnceOneIs) {
  farhand::testing::testApplication();
  QProcess process;
  const auto port = startLimited(process, QStringLiteral("128"),
                                 {QStringLiteral("--max-connections"), QStringLiteral("1000"),
                                  QStringLiteral("--authenticate-timeout-ms"), QStringLiteral("600000")});
  ASSERT_GT(port, 0);
  const QUrl url(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port));
  std::vector<std::unique_ptr<QWebSocket>> sockets;
  for (int i = 0; i < 200; ++i) {
    auto socket = std::make_unique<QWebSocket>();
    socket->open(url);
    const bool open = runUntil([&] { return socket->state() == QAbstractSocket::ConnectedState; }, 2s);
    sockets.push_back(std::move(socket));
    if (!open) break;
  }
  ASSERT_LT(sockets.size(), 200u) << "the descriptors never ran out";
  ASSERT_GT(sockets.size(), 32u);
  EXPECT_LT(cpuOverTwoSeconds(process.processId()), 0.3) << "CPU seconds over two seconds";

  // The connection still waiting in the port's queue gives up, and ten signalling ones close.
  sockets.back()->abort();
  sockets.pop_back();
  for (int i = 0; i < 10; ++i) {
    sockets.back()->abort();
    sockets.pop_back();
  }
  int status = 0;
  EXPECT_TRUE(runUntil([&] { return (status = statusOf(port, 1s)) == 404; }, 15s)) << "last status " << status;
  const auto &survivor = sockets.front();
  EXPECT_EQ(survivor->state(), QAbstractSocket::ConnectedState);
  sockets.clear();
  stop(process);
}

}  // namespace
}  // namespace farhand::testservice