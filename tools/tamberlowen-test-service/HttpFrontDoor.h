// The one listening port of the loopback test service: WebSocket upgrades go to the WebSocket
// server, every other request to the HTTP handler.
//
// Lives on the thread that made it (the Qt event loop). Listens on 127.0.0.1 only. A connection
// whose request head asks for a WebSocket upgrade (Upgrade: websocket) is checked and then handed,
// with its handshake unread, to `webSockets`. The checks, each answered and closed: a method other
// than GET, a version other than HTTP/1.1, no Host, no "upgrade" in Connection, a Sec-WebSocket-Key
// that is not 16 bytes in base64 or two Sec-WebSocket-Key lines get 400; no Sec-WebSocket-Version
// gets 426 and a version other than 13 gets 400, both with "Sec-WebSocket-Version: 13"; a path
// other than `webSocketPath` gets 404. Any other request is read (head and a Content-Length body;
// no chunked bodies), answered by `handler` and closed after the answer (no keep-alive). Answered
// 400 and closed, whatever the request: a head over 64 KiB, a body over 1 MiB, two Content-Length
// values that differ, a request that is not HTTP/1.x, a header line whose name is not a token
// (a space before its colon, no colon, a line folded onto the one before), two Host lines, and an
// HTTP/1.1 request without Host. A handler that throws is answered 500 internal. No request ends
// the process.
//
// Every connection the door accepted counts toward the cap until it closes, a handed-over WebSocket
// included, and has one deadline at a time (Limits): `idle` from its opening until its first byte,
// and again from its answer until the peer has taken it and gone; `head` from the first byte until
// the blank line; `body` from the end of the head until the last byte of its body; `authenticate`
// from the hand-over of a WebSocket until its owner calls markAuthenticated(). More bytes never
// move a deadline. A request past its head or body deadline is answered 408 request_timeout (and
// then has the idle deadline to take it); a WebSocket past its deadline is sent a close frame 1008
// and closed; any other connection past its deadline is closed. A WebSocket whose client sends an
// unmasked frame is sent a close frame 1002 and closed, that frame and what follows it never read
// (the door follows the client's frame headers by the kernel's count of the bytes taken from the
// connection; on a kernel that gives no such count, masks go unchecked).
//
// The door holds at most maximumOpen() connections, a number below the process's open-file limit.
// A new connection at the cap closes the connection held that was heard from least recently and is
// not being kept: a request or a WebSocket is heard from at its arrival, and a handed-over
// WebSocket again at each markHeard, authenticated or not. A WebSocket is kept from a markHeard
// with `keep` until that time has passed (its owner keeps the ones that keep their heartbeats);
// when every connection held is a kept WebSocket, the new connection is the one closed. When no
// descriptor is free (accept fails with EMFILE, ENFILE, ENOBUFS or ENOMEM) the door stops watching
// the port and looks again once a connection has closed, or after a short pause: nothing is
// accepted meanwhile, and nothing spins.
//
// Hand-written rather than Qt's HTTP server module (Debian 12 ships it at 6.4, not installed
// here): that module would keep the WebSocket on the port, but it has no head, body or idle
// time-out and no cap on open requests, and it accepts through QTcpServer, which is what spun a
// core here when accept failed with EMFILE; everything this door must guarantee would still have
// to be written around it. The door owns its listening socket for that same reason.
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "HttpRequest.h"
#include "HttpResponse.h"

class QSocketNotifier;
class QTcpSocket;
class QTimer;
class QWebSocketServer;

namespace farhand::testservice {

class HttpFrontDoor : public QObject {
  Q_OBJECT

 public:
  using Handler = std::function<HttpResponse(const HttpRequest &)>;

  // The most bytes of a request body (and of a WebSocket message: TestService).
  static constexpr std::size_t maximumBody = 1024 * 1024;

  struct Limits {
    std::chrono::milliseconds head{10'000};
    std::chrono::milliseconds body{30'000};
    std::chrono::milliseconds idle{60'000};
    std::chrono::milliseconds authenticate{20'000};
    std::size_t maximumOpen = 0;  // 0: maximumOpenFor(the open-file limit)
  };

  // `webSockets` must outlive the front door; it need not listen itself.
  // `webSocketPath`: the one path an upgrade may ask for ("/ws").
  HttpFrontDoor(QWebSocketServer &webSockets, std::string webSocketPath, Handler handler, Limits limits,
                QObject *parent = nullptr);
  ~HttpFrontDoor() override;

  // Listens on 127.0.0.1:`port` (0: any free port). False when the port cannot be had.
  bool listen(std::uint16_t port);
  void close();
  bool isListening() const;
  std::uint16_t port() const;

  // A WebSocket handed over has authenticated: its deadline ends. The WebSocket is named by its
  // peer's address and port (QWebSocket::peerAddress and peerPort); nothing happens when the door
  // holds no such WebSocket.
  void markAuthenticated(const QHostAddress &peerAddress, std::uint16_t peerPort);
  // The WebSocket's owner heard a frame from it now; with `keep` above zero the cap does not give it
  // up for that long (a later call may lengthen or end that). Named as for markAuthenticated.
  void markHeard(const QHostAddress &peerAddress, std::uint16_t peerPort, std::chrono::milliseconds keep = {});

  // Connections held now (accepted and not yet closed, handed-over WebSockets included).
  std::size_t openConnections() const { return open_.size(); }
  std::size_t maximumOpen() const { return maximumOpen_; }
  // How many connections the door holds under an open-file limit of `descriptorLimit`: a quarter
  // (at least 64) stays for everything else the process opens.
  static std::size_t maximumOpenFor(std::uint64_t descriptorLimit);

 private:
  enum class Phase { idle, head, body, answered, webSocket };
  struct Connection {
    QTcpSocket *socket = nullptr;
    QTimer *deadline = nullptr;
    Phase phase = Phase::idle;
    std::chrono::steady_clock::time_point heardAt;  // its arrival, then a WebSocket's latest markHeard
    // A WebSocket only.
    std::uint64_t peer = 0;  // its peer's IPv4 address and port, as webSockets_ files it
    bool authenticated = false;
    std::chrono::steady_clock::time_point keptUntil;
    std::uint64_t nextFrameAt = 0;  // where the next frame header from the client starts in its stream
    bool framesWatched = true;      // false once the door lost track of the frames
  };

  void acceptPending();
  // Makes room for one more connection; false when every connection held is a kept WebSocket.
  bool makeRoom();
  void pauseAccepting();
  void resumeAccepting();
  void adopt(int descriptor);
  void readHead(QTcpSocket *socket);
  void enter(Connection &connection, Phase phase);
  void onDeadline(QTcpSocket *socket);
  void answer(Connection &connection, const HttpResponse &response);
  void handOver(Connection &connection, qsizetype headLength);
  void watchFrames(QTcpSocket *socket);
  // Sends a close frame with `code` on a handed-over WebSocket, reads nothing more and closes it.
  void failWebSocket(Connection &connection, std::uint16_t code);
  // Forgets the connection; the socket stays open (handed over) or is closed by the caller.
  void forget(QTcpSocket *socket);
  void closeConnection(QTcpSocket *socket);
  Connection *find(QTcpSocket *socket);
  Connection *findWebSocket(const QHostAddress &peerAddress, std::uint16_t peerPort);

  QWebSocketServer &webSockets_;
  std::string webSocketPath_;
  Handler handler_;
  Limits limits_;
  std::size_t maximumOpen_;
  int listenDescriptor_ = -1;
  std::uint16_t port_ = 0;
  QSocketNotifier *acceptNotifier_ = nullptr;
  QTimer *acceptRetry_;
  bool acceptPaused_ = false;
  std::uint64_t nextNumber_ = 0;
  std::map<std::uint64_t, Connection> open_;  // by order of arrival: the oldest first
  QHash<QTcpSocket *, std::uint64_t> numbers_;
  QHash<std::uint64_t, std::uint64_t> webSocketsByPeer_;  // handed-over WebSockets by Connection::peer
};

}  // namespace farhand::testservice
