#include "HttpFrontDoor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocketServer>
#include <algorithm>
#include <cerrno>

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
  qsizetype length = 0;  // of the head, blank line included
  qsizetype bodyLength = 0;
  bool upgrade = false;
  bool valid = false;
};

Head parseHead(const QByteArray &bytes, qsizetype headEnd) {
  Head head;
  head.length = headEnd + 4;
  const auto lines = bytes.left(headEnd).split('\n');
  const auto requestLine = lines.value(0).trimmed().split(' ');
  if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) return head;
  head.request.method = requestLine[0].toStdString();
  head.request.target = requestLine[1].toStdString();
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const auto line = lines[i].trimmed();
    const auto colon = line.indexOf(':');
    if (colon <= 0) continue;
    head.request.headers[line.left(colon).trimmed().toLower().toStdString()] = line.mid(colon + 1).trimmed().toStdString();
  }
  const auto length = head.request.header("content-length");
  if (!length.empty()) {
    bool ok = false;
    head.bodyLength = QByteArray::fromStdString(length).toLongLong(&ok);
    if (!ok || head.bodyLength < 0 || head.bodyLength > bodyLimit) return head;
  }
  head.upgrade = QByteArray::fromStdString(head.request.header("upgrade")).toLower() == "websocket";
  head.valid = true;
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

HttpFrontDoor::HttpFrontDoor(QWebSocketServer &webSockets, Handler handler, Limits limits, QObject *parent)
    : QObject(parent),
      webSockets_(webSockets),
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

void HttpFrontDoor::adopt(int descriptor) {
  // Above the cap the oldest connection held gives way, before the new one is read at all.
  while (!open_.empty() && open_.size() >= maximumOpen_) closeConnection(open_.begin()->second.socket);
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
  connection.deadline = new QTimer(socket);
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
  }
}

void HttpFrontDoor::forget(QTcpSocket *socket) {
  const auto number = numbers_.constFind(socket);
  if (number == numbers_.constEnd()) return;
  const auto found = open_.find(*number);
  if (found != open_.end()) {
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

// A request begun and not finished in time is answered 408; a connection with none under way is
// closed.
void HttpFrontDoor::onDeadline(QTcpSocket *socket) {
  Connection *connection = find(socket);
  if (connection == nullptr) return;
  if (connection->phase == Phase::head || connection->phase == Phase::body) {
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
    if (!head.valid) {
      answer(*connection, HttpResponse::error("bad_request", "That is not an HTTP request this service reads."));
      return;
    }
    if (head.upgrade) {
      if (!isWebSocketKey(head.request.header("sec-websocket-key"))) {
        answer(*connection, HttpResponse::error("bad_request", "Sec-WebSocket-Key is not 16 bytes in base64."));
        return;
      }
      forget(socket);
      socket->setReadBufferSize(0);
      socket->setParent(nullptr);
      webSockets_.handleConnection(socket);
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

}  // namespace farhand::testservice
