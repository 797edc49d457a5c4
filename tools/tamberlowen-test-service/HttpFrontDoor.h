// The one listening port of the loopback test service: WebSocket upgrades go to the WebSocket
// server, every other request to the HTTP handler.
//
// Lives on the thread that made it (the Qt event loop). Listens on 127.0.0.1 only. A connection
// whose request head asks for a WebSocket upgrade is handed, unread, to `webSockets` (which then
// decides about the path); any other request is read (head and a Content-Length body; no chunked
// bodies), answered by `handler` and closed after the answer (no keep-alive). A head over 64 KiB,
// a body over 1 MiB or a request that is not HTTP/1.x is answered 400 and closed.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>

#include "HttpRequest.h"
#include "HttpResponse.h"

class QTcpServer;
class QTcpSocket;
class QWebSocketServer;

namespace farhand::testservice {

class HttpFrontDoor : public QObject {
  Q_OBJECT

 public:
  using Handler = std::function<HttpResponse(const HttpRequest &)>;

  // `webSockets` must outlive the front door; it need not listen itself.
  HttpFrontDoor(QWebSocketServer &webSockets, Handler handler, QObject *parent = nullptr);

  // Listens on 127.0.0.1:`port` (0: any free port). False when the port cannot be had.
  bool listen(std::uint16_t port);
  void close();
  bool isListening() const;
  std::uint16_t port() const;

 private:
  void accept(QTcpSocket *socket);
  void readHead(QTcpSocket *socket);

  QWebSocketServer &webSockets_;
  Handler handler_;
  QTcpServer *server_;
};

}  // namespace farhand::testservice
