#include "HttpFrontDoor.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocketServer>
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <optional>

namespace farhand::testservice {

namespace {

constexpr qsizetype maximumHead = 64 * 1024;
constexpr qsizetype bodyLimit = static_cast<qsizetype>(HttpFrontDoor::maximumBody);
// Connections taken per wake-up of the port, so that a flood cannot hold the event loop.
constexpr int acceptsPerWakeUp = 64;
// How long the door waits before looking at the port again when no descriptor was free and it
// has closed nothing since.
constexpr std::chrono::milliseconds acceptPause{200};

struct Head {
  HttpRequest request;
  QByteArray version;    // "HTTP/1.1", "HTTP/1.0", ...
  qsizetype length = 0;  // of the head, blank line included
  qsizetype bodyLength = 0;
  int webSocketKeys = 0;  // Sec-WebSocket-Key lines
  bool upgrade = false;
  const char *problem = "That is not an HTTP request this service reads.";  // none once it is one
};

// RFC 9110's token characters, those of a header name.
bool isToken(QByteArrayView text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alphanumeric && QByteArrayView("!#$%&'*+-.^_`|~").indexOf(c) < 0) return false;
  }
  return true;
}

Head parseHead(const QByteArray &bytes, qsizetype headEnd) {
  Head head;
  head.length = headEnd + 4;
  const auto lines = bytes.left(headEnd).split('\n');
  const auto requestLine = lines.value(0).trimmed().split(' ');
  if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) return head;
  head.request.method = requestLine[0].toStdString();
  head.request.target = requestLine[1].toStdString();
  head.version = requestLine[2];
  // Content-Length may come more than once and as a list, as long as every value is the same.
  std::optional<QByteArray> contentLength;
  int hosts = 0;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    QByteArrayView line = lines[i];
    if (line.endsWith('\r')) line.chop(1);
    // RFC 9112: a field name is a token right before its colon; no space before the colon and no
    // line folded onto the one before.
    const auto colon = line.indexOf(':');
    if (colon < 0 || !isToken(line.first(colon))) {
      head.problem = "A header line of the request is not a name, a colon and a value.";
      return head;
    }
    const auto name = line.first(colon).toByteArray().toLower();
    const auto value = line.sliced(colon + 1).toByteArray().trimmed();
    head.request.headers[name.toStdString()] = value.toStdString();
    if (name == "host") ++hosts;
    if (name == "sec-websocket-key") ++head.webSocketKeys;
    if (name != "content-length") continue;
    for (const auto &item : value.split(',')) {
      const auto one = item.trimmed();
      if (contentLength && *contentLength != one) return head;
      contentLength = one;
    }
  }
  // RFC 9112: one Host in every HTTP/1.1 request, never two in any.
  if (hosts > 1) {
    head.problem = "The request has more than one Host.";
    return head;
  }
  if (hosts == 0 && head.version == "HTTP/1.1") {
    head.problem = "The request has no Host.";
    return head;
  }
  if (contentLength) {
    bool ok = false;
    head.bodyLength = contentLength->toLongLong(&ok);
    if (!ok || head.bodyLength < 0 || head.bodyLength > bodyLimit) return head;
  }
  head.upgrade = QByteArray::fromStdString(head.request.header("upgrade")).toLower() == "websocket";
  head.problem = nullptr;
  return head;
}

QByteArray wireForm(const HttpResponse &response) {
  QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Test Service\r\n";
  for (const auto &[name, value] : response.headers) {
    out += QByteArray::fromStdString(name) + ": " + QByteArray::fromStdString(value) + "\r\n";
  }
  out += "Content-Length: " + QByteArray::number(static_cast<qsizetype>(response.body.size())) + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += QByteArray::fromStdString(response.body);
  return out;
}

// A handshake's nonce as RFC 6455 asks for it: 16 bytes in base64 (24 characters, padding included).
bool isWebSocketKey(const std::string &key) {
  if (key.size() != 24) return false;
  const auto decoded =
      QByteArray::fromBase64Encoding(QByteArray::fromStdString(key), QByteArray::AbortOnBase64DecodingErrors);
  return decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok && decoded.decoded.size() == 16;
}

// Whether a comma-separated header value holds `token` (compared without case).
bool holdsToken(const std::string &value, const QByteArray &token) {
  for (const auto &item : QByteArray::fromStdString(value).split(','))
    if (item.trimmed().compare(token, Qt::CaseInsensitive) == 0) return true;
  return false;
}

// The refusal of an upgrade request that RFC 6455 does not allow, or none.
std::optional<HttpResponse> refusalOfUpgrade(const Head &head, const std::string &webSocketPath) {
  const auto &request = head.request;
  if (request.method != "GET") return HttpResponse::error("bad_request", "A WebSocket upgrade is a GET request.");
  if (head.version != "HTTP/1.1") return HttpResponse::error("bad_request", "A WebSocket upgrade needs HTTP/1.1.");
  if (request.header("host").empty()) return HttpResponse::error("bad_request", "The request has no Host.");
  if (!holdsToken(request.header("connection"), "upgrade")) {
    return HttpResponse::error("bad_request", "A WebSocket upgrade needs \"Connection: Upgrade\".");
  }
  const auto version = request.header("sec-websocket-version");
  if (version != "13") {
    auto refusal = version.empty()
                       ? HttpResponse::error("unsupported_version", "Sec-WebSocket-Version is missing.")
                       : HttpResponse::error("bad_request", "This service speaks only Sec-WebSocket-Version 13.");
    refusal.headers.emplace_back("Sec-WebSocket-Version", "13");
    return refusal;
  }
  if (head.webSocketKeys > 1)
    return HttpResponse::error("bad_request", "The request has more than one Sec-WebSocket-Key.");
  if (!isWebSocketKey(request.header("sec-websocket-key"))) {
    return HttpResponse::error("bad_request", "Sec-WebSocket-Key is not 16 bytes in base64.");
  }
  if (request.path() != webSocketPath)
    return HttpResponse::error("not_found", "There is no WebSocket at " + request.path() + ".");
  return std::nullopt;
}

// What the client frames at the start of `bytes` say about masking.
enum class FrameScan { masked, unmasked, incomplete };
struct ScannedFrame {
  FrameScan scan = FrameScan::incomplete;
  std::uint64_t length = 0;  // of the whole frame (header, mask and payload) when masked
};

ScannedFrame scanFrame(QByteArrayView bytes) {
  if (bytes.size() < 2) return {};
  const auto second = static_cast<unsigned char>(bytes[1]);
  if ((second & 0x80) == 0) return {FrameScan::unmasked, 0};
  std::uint64_t payload = second & 0x7f;
  qsizetype header = 2;
  const qsizetype extended = payload == 126 ? 2 : payload == 127 ? 8 : 0;
  if (bytes.size() < header + extended) return {};
  if (extended > 0) {
    payload = 0;
    for (qsizetype i = 0; i < extended; ++i)
      payload = payload << 8 | static_cast<unsigned char>(bytes[header + i]);
    header += extended;
  }
  return {FrameScan::masked, static_cast<std::uint64_t>(header) + 4 + payload};
}

// Bytes of the connection's incoming stream that the process has taken from the kernel (into the
// socket's buffer and beyond), or none when the kernel does not say.
std::optional<std::uint64_t> bytesTakenFromKernel(int descriptor) {
  const auto received = [descriptor]() -> std::optional<std::uint64_t> {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
      return std::nullopt;
    return info.tcpi_bytes_received;
  };
  // Read twice around the count of unread bytes, so that bytes arriving meanwhile are not counted
  // in one and missed in the other.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const auto before = received();
    int unread = 0;
    if (!before || ::ioctl(descriptor, SIOCINQ, &unread) != 0 || unread < 0) return std::nullopt;
    if (received() == before && *before >= static_cast<std::uint64_t>(unread))
      return *before - static_cast<std::uint64_t>(unread);
  }
  return std::nullopt;
}

QByteArray closeFrame(std::uint16_t code) {
  QByteArray frame("\x88\x02", 2);
  frame += static_cast<char>(code >> 8);
  frame += static_cast<char>(code & 0xff);
  return frame;
}

std::uint64_t openFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1u << 20;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace

std::size_t HttpFrontDoor::maximumOpenFor(std::uint64_t descriptorLimit) {
  const std::uint64_t reserve = std::max<std::uint64_t>(64, descriptorLimit / 4);
  if (descriptorLimit <= 2 * reserve) return static_cast<std::size_t>(std::max<std::uint64_t>(1, descriptorLimit / 2));
  return static_cast<std::size_t>(descriptorLimit - reserve);
}

HttpFrontDoor::HttpFrontDoor(QWebSocketServer &webSockets, std::string webSocketPath, Handler handler, Limits limits,
                             QObject *parent)
    : QObject(parent),
      webSockets_(webSockets),
      webSocketPath_(std::move(webSocketPath)),
      handler_(std::move(handler)),
      limits_(limits),
      maximumOpen_(limits.maximumOpen != 0 ? limits.maximumOpen : maximumOpenFor(openFileLimit())),
      acceptRetry_(new QTimer(this)) {
  acceptRetry_->setSingleShot(true);
  connect(acceptRetry_, &QTimer::timeout, this, [this] { resumeAccepting(); });
}

HttpFrontDoor::~HttpFrontDoor() { close(); }

bool HttpFrontDoor::listen(std::uint16_t port) {
  if (listenDescriptor_ >= 0) return true;
  const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (descriptor < 0) return false;
  const int on = 1;
  ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      ::listen(descriptor, SOMAXCONN) != 0 ||
      ::getsockname(descriptor, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
    ::close(descriptor);
    return false;
  }
  listenDescriptor_ = descriptor;
  port_ = ntohs(address.sin_port);
  acceptNotifier_ = new QSocketNotifier(static_cast<qintptr>(descriptor), QSocketNotifier::Read, this);
  connect(acceptNotifier_, &QSocketNotifier::activated, this, [this] { acceptPending(); });
  acceptPaused_ = false;
  return true;
}

void HttpFrontDoor::close() {
  if (listenDescriptor_ < 0) return;
  acceptRetry_->stop();
  delete acceptNotifier_;
  acceptNotifier_ = nullptr;
  ::close(listenDescriptor_);
  listenDescriptor_ = -1;
}

bool HttpFrontDoor::isListening() const { return listenDescriptor_ >= 0; }
std::uint16_t HttpFrontDoor::port() const { return isListening() ? port_ : 0; }

void HttpFrontDoor::acceptPending() {
  for (int taken = 0; taken < acceptsPerWakeUp && listenDescriptor_ >= 0; ++taken) {
    const int descriptor = ::accept4(listenDescriptor_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (descriptor >= 0) {
      adopt(descriptor);
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) pauseAccepting();  // no descriptor (or buffer) free
    return;
  }
}

void HttpFrontDoor::pauseAccepting() {
  if (acceptNotifier_ == nullptr) return;
  acceptNotifier_->setEnabled(false);
  acceptPaused_ = true;
  acceptRetry_->start(acceptPause);
}

void HttpFrontDoor::resumeAccepting() {
  if (!acceptPaused_ || acceptNotifier_ == nullptr) return;
  acceptPaused_ = false;
  acceptRetry_->stop();
  acceptNotifier_->setEnabled(true);
}

bool HttpFrontDoor::makeRoom() {
  while (!open_.empty() && open_.size() >= maximumOpen_) {
    const auto now = std::chrono::steady_clock::now();
    auto chosen = open_.end();
    for (auto it = open_.begin(); it != open_.end(); ++it) {
      if (it->second.keptUntil > now) continue;
      if (chosen == open_.end() || it->second.heardAt < chosen->second.heardAt) chosen = it;
    }
    if (chosen == open_.end()) return false;
    Connection &connection = chosen->second;
    if (connection.phase == Phase::webSocket) {
      QTcpSocket *socket = connection.socket;
      forget(socket);
      socket->abort();  // its WebSocket sees it go and is deleted by its owner
      resumeAccepting();
    } else {
      closeConnection(connection.socket);
    }
  }
  return true;
}

void HttpFrontDoor::adopt(int descriptor) {
  // At the cap a connection gives way before the new one is read at all, or the new one goes.
  if (!makeRoom()) {
    ::close(descriptor);
    return;
  }
  auto *socket = new QTcpSocket(this);
  if (!socket->setSocketDescriptor(static_cast<qintptr>(descriptor))) {
    ::close(descriptor);
    delete socket;
    return;
  }
  // Never more than one request in memory, however fast the peer writes.
  socket->setReadBufferSize(maximumHead + 4 + bodyLimit);
  const auto number = nextNumber_++;
  Connection &connection = open_[number];
  connection.socket = socket;
  connection.heardAt = std::chrono::steady_clock::now();
  connection.deadline = new QTimer(this);
  connection.deadline->setSingleShot(true);
  numbers_.insert(socket, number);
  connect(connection.deadline, &QTimer::timeout, this, [this, socket] { onDeadline(socket); });
  connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
    forget(socket);
    socket->deleteLater();
    resumeAccepting();
  });
  connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readHead(socket); });
  enter(connection, Phase::idle);
  if (socket->bytesAvailable() > 0) readHead(socket);
}

namespace {

std::uint64_t peerKey(const QHostAddress &address, std::uint16_t port) {
  return static_cast<std::uint64_t>(address.toIPv4Address()) << 16 | port;
}

}  // namespace

HttpFrontDoor::Connection *HttpFrontDoor::findWebSocket(const QHostAddress &peerAddress, std::uint16_t peerPort) {
  const auto number = webSocketsByPeer_.constFind(peerKey(peerAddress, peerPort));
  if (number == webSocketsByPeer_.constEnd()) return nullptr;
  const auto found = open_.find(*number);
  return found == open_.end() ? nullptr : &found->second;
}

void HttpFrontDoor::markAuthenticated(const QHostAddress &peerAddress, std::uint16_t peerPort) {
  Connection *connection = findWebSocket(peerAddress, peerPort);
  if (connection == nullptr) return;
  connection->authenticated = true;
  connection->deadline->stop();
}

void HttpFrontDoor::markHeard(const QHostAddress &peerAddress, std::uint16_t peerPort, std::chrono::milliseconds keep) {
  Connection *connection = findWebSocket(peerAddress, peerPort);
  if (connection == nullptr) return;
  connection->heardAt = std::chrono::steady_clock::now();
  if (keep > std::chrono::milliseconds::zero()) connection->keptUntil = connection->heardAt + keep;
}

HttpFrontDoor::Connection *HttpFrontDoor::find(QTcpSocket *socket) {
  const auto number = numbers_.constFind(socket);
  if (number == numbers_.constEnd()) return nullptr;
  const auto found = open_.find(*number);
  return found == open_.end() ? nullptr : &found->second;
}

void HttpFrontDoor::enter(Connection &connection, Phase phase) {
  connection.phase = phase;
  switch (phase) {
    case Phase::idle:
    case Phase::answered:
      connection.deadline->start(limits_.idle);
      break;
    case Phase::head:
      connection.deadline->start(limits_.head);
      break;
    case Phase::body:
      connection.deadline->start(limits_.body);
      break;
    case Phase::webSocket:
      connection.deadline->start(limits_.authenticate);
      break;
  }
}

void HttpFrontDoor::forget(QTcpSocket *socket) {
  const auto number = numbers_.constFind(socket);
  if (number == numbers_.constEnd()) return;
  const auto found = open_.find(*number);
  if (found != open_.end()) {
    if (found->second.phase == Phase::webSocket) {
      const auto filed = webSocketsByPeer_.constFind(found->second.peer);
      if (filed != webSocketsByPeer_.constEnd() && *filed == found->first) webSocketsByPeer_.erase(filed);
    }
    found->second.deadline->stop();
    found->second.deadline->deleteLater();  // it may be the timer whose time-out is running
    open_.erase(found);
  }
  numbers_.erase(number);
  socket->disconnect(this);
}

void HttpFrontDoor::closeConnection(QTcpSocket *socket) {
  forget(socket);
  socket->abort();
  socket->deleteLater();
  resumeAccepting();
}

// A request begun and not finished in time is answered 408; a WebSocket that has not authenticated
// is closed with 1008 (policy violation); a connection with none under way is closed.
void HttpFrontDoor::onDeadline(QTcpSocket *socket) {
  Connection *connection = find(socket);
  if (connection == nullptr) return;
  if (connection->phase == Phase::webSocket) {
    if (!connection->authenticated) failWebSocket(*connection, 1008);
  } else if (connection->phase == Phase::head || connection->phase == Phase::body) {
    answer(*connection, HttpResponse::error("request_timeout", "The request did not arrive in time."));
  } else {
    closeConnection(socket);
  }
}

void HttpFrontDoor::answer(Connection &connection, const HttpResponse &response) {
  enter(connection, Phase::answered);
  connection.socket->write(wireForm(response));
  connection.socket->disconnectFromHost();
}

// Reads nothing until the head is complete (peeking), so an upgrade reaches the WebSocket server
// with its handshake still unread.
void HttpFrontDoor::readHead(QTcpSocket *socket) {
  Connection *connection = find(socket);
  if (connection == nullptr) return;
  if (connection->phase == Phase::answered) {
    socket->skip(socket->bytesAvailable());  // whatever follows an answered request is not read
    return;
  }
  try {
    const auto bytes = socket->peek(maximumHead + 4);
    const auto headEnd = bytes.indexOf("\r\n\r\n");
    if (headEnd < 0) {
      if (bytes.size() > maximumHead) {
        answer(*connection, HttpResponse::error("bad_request", "The request head is too long."));
      } else if (connection->phase == Phase::idle && !bytes.isEmpty()) {
        enter(*connection, Phase::head);
      }
      return;
    }
    const auto head = parseHead(bytes, headEnd);
    if (head.problem != nullptr) {
      answer(*connection, HttpResponse::error("bad_request", head.problem));
      return;
    }
    if (head.upgrade) {
      if (const auto refusal = refusalOfUpgrade(head, webSocketPath_)) {
        answer(*connection, *refusal);
      } else {
        handOver(*connection, head.length);
      }
      return;
    }
    if (socket->bytesAvailable() < head.length + head.bodyLength) {
      if (connection->phase != Phase::body) enter(*connection, Phase::body);
      return;
    }
    const auto all = socket->read(head.length + head.bodyLength);
    HttpRequest request = head.request;
    request.body = all.mid(head.length).toStdString();
    answer(*connection, handler_(request));
  } catch (...) {
    // Whatever the handler or the parser threw ends this request only.
    if (Connection *still = find(socket)) {
      answer(*still, HttpResponse::error("internal", "The service could not answer this request."));
    }
  }
}

// The WebSocket server gets the socket with its handshake unread; the door keeps counting it, gives
// it its authentication deadline and watches the client's frame headers for a missing mask (before
// the WebSocket reads them: the door's slot was connected first).
void HttpFrontDoor::handOver(Connection &connection, qsizetype headLength) {
  QTcpSocket *socket = connection.socket;
  socket->disconnect(this);
  connection.nextFrameAt = static_cast<std::uint64_t>(headLength);
  connection.peer = peerKey(socket->peerAddress(), socket->peerPort());
  webSocketsByPeer_.insert(connection.peer, numbers_.value(socket));
  enter(connection, Phase::webSocket);
  connect(socket, &QTcpSocket::readyRead, this, [this, socket] { watchFrames(socket); });
  connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
    forget(socket);
    resumeAccepting();
  });
  // Whoever deletes it (the WebSocket server after a failed handshake, the WebSocket's owner), the
  // door stops counting it then at the latest.
  connect(socket, &QObject::destroyed, this, [this, socket] {
    forget(socket);
    resumeAccepting();
  });
  socket->setReadBufferSize(0);
  socket->setParent(nullptr);
  watchFrames(socket);            // frames sent right behind the handshake
  if (find(socket) == nullptr) {  // failed before the WebSocket server had it: the door's to delete
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    if (socket->state() == QAbstractSocket::UnconnectedState) socket->deleteLater();
    return;
  }
  webSockets_.handleConnection(socket);
}

// Walks the frame headers that arrived since the last look. The socket's buffer starts where the
// WebSocket stopped reading: the bytes the kernel handed over, less those still buffered.
void HttpFrontDoor::watchFrames(QTcpSocket *socket) {
  Connection *connection = find(socket);
  if (connection == nullptr || !connection->framesWatched) return;
  const auto taken = bytesTakenFromKernel(static_cast<int>(socket->socketDescriptor()));
  const auto available = socket->bytesAvailable();
  if (!taken || *taken < static_cast<std::uint64_t>(available)) return;
  const std::uint64_t bufferStart = *taken - static_cast<std::uint64_t>(available);
  if (connection->nextFrameAt < bufferStart) {
    connection->framesWatched = false;  // read without the door seeing it: nothing more to judge
    return;
  }
  if (connection->nextFrameAt >= *taken) return;  // inside a payload still arriving: nothing to copy
  const auto bytes = socket->peek(available);     // one copy, however many frames it holds
  while (connection->nextFrameAt < *taken) {
    const auto offset = static_cast<qsizetype>(connection->nextFrameAt - bufferStart);
    const auto frame = scanFrame(QByteArrayView(bytes).sliced(std::min(offset, bytes.size())));
    if (frame.scan == FrameScan::incomplete) return;
    if (frame.scan == FrameScan::unmasked) return failWebSocket(*connection, 1002);
    connection->nextFrameAt += frame.length;
  }
}

void HttpFrontDoor::failWebSocket(Connection &connection, std::uint16_t code) {
  QTcpSocket *socket = connection.socket;
  forget(socket);
  socket->skip(socket->bytesAvailable());
  socket->write(closeFrame(code));
  socket->disconnectFromHost();
  resumeAccepting();
}

}  // namespace farhand::testservice
