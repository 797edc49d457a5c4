#include "HttpFrontDoor.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocketServer>
#include <memory>

namespace farhand::testservice {

namespace {

constexpr qsizetype maximumHead = 64 * 1024;
constexpr qsizetype maximumBody = 1024 * 1024;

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
    if (!ok || head.bodyLength < 0 || head.bodyLength > maximumBody) return head;
  }
  head.upgrade = QByteArray::fromStdString(head.request.header("upgrade")).toLower() == "websocket";
  head.valid = true;
  return head;
}

void answer(QTcpSocket *socket, const HttpResponse &response) {
  QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Test Service\r\n";
  for (const auto &[name, value] : response.headers) {
    out += QByteArray::fromStdString(name) + ": " + QByteArray::fromStdString(value) + "\r\n";
  }
  out += "Content-Length: " + QByteArray::number(static_cast<qsizetype>(response.body.size())) + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += QByteArray::fromStdString(response.body);
  socket->write(out);
  socket->disconnectFromHost();
}

}  // namespace

HttpFrontDoor::HttpFrontDoor(QWebSocketServer &webSockets, Handler handler, QObject *parent)
    : QObject(parent), webSockets_(webSockets), handler_(std::move(handler)), server_(new QTcpServer(this)) {
  connect(server_, &QTcpServer::newConnection, this, [this] {
    while (auto *socket = server_->nextPendingConnection())
      accept(socket);
  });
}

bool HttpFrontDoor::listen(std::uint16_t port) { return server_->listen(QHostAddress::LocalHost, port); }
void HttpFrontDoor::close() { server_->close(); }
bool HttpFrontDoor::isListening() const { return server_->isListening(); }
std::uint16_t HttpFrontDoor::port() const { return server_->serverPort(); }

void HttpFrontDoor::accept(QTcpSocket *socket) {
  socket->setParent(this);
  connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readHead(socket); });
  if (socket->bytesAvailable() > 0) readHead(socket);
}

// Reads nothing until the head is complete (peeking), so an upgrade reaches the WebSocket server
// with its handshake still unread.
void HttpFrontDoor::readHead(QTcpSocket *socket) {
  const auto bytes = socket->peek(maximumHead + 4);
  const auto headEnd = bytes.indexOf("\r\n\r\n");
  if (headEnd < 0) {
    if (bytes.size() > maximumHead) answer(socket, HttpResponse::error("bad_request", "The request head is too long."));
    return;
  }
  const auto head = parseHead(bytes, headEnd);
  if (!head.valid) {
    socket->disconnect(this);
    answer(socket, HttpResponse::error("bad_request", "That is not an HTTP request this service reads."));
    return;
  }
  if (head.upgrade) {
    socket->disconnect(this);
    disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->setParent(nullptr);
    webSockets_.handleConnection(socket);
    return;
  }
  if (socket->bytesAvailable() < head.length + head.bodyLength) return;
  socket->disconnect(this);
  const auto all = socket->read(head.length + head.bodyLength);
  HttpRequest request = head.request;
  request.body = all.mid(head.length).toStdString();
  answer(socket, handler_(request));
}

}  // namespace farhand::testservice
