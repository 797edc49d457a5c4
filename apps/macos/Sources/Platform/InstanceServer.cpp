/*
 * Claims the socket path for this process and takes in one argument list per connection. listen()
 * binds, and on a taken name probes it before clearing a dead socket file and binding once more.
 * Each client then passes from accept() through the uid check to read(), which gathers bytes until
 * a line feed and either answers and emits the arguments or hands over to refuse(). The partial
 * message and the timer live on the client's socket, so clients do not share state.
 */
#include "Platform/InstanceServer.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include "FarHandCore/Threading/MainThreadCheck.h"
#include "Platform/InstanceChannel.h"

namespace farhand::platform {

namespace {
// Names the dynamic property that keeps a client's partial message on its own socket between
// reads.
constexpr const char *bufferProperty = "instanceBuffer";
}

InstanceServer::InstanceServer(Options options, QObject *parent)
    : QObject(parent), options_(std::move(options)), server_(new QLocalServer(this)) {
  MainThreadCheck::require();
  // No socket options: with any, Qt binds in a temporary folder and renames the socket onto the
  // path, which would silently replace a live instance's socket. A plain bind fails on an existing
  // name instead; the socket is then made owner-only by hand (its folder already is, see
  // RuntimeFolder), and every client's uid is checked anyway.
  server_->setSocketOptions(QLocalServer::NoOptions);
  connect(server_, &QLocalServer::newConnection, this, &InstanceServer::accept);
}

InstanceServer::~InstanceServer() {
  MainThreadCheck::require();
  close();
}

bool InstanceServer::isListening() const { return server_->isListening(); }

InstanceServer::ListenResult InstanceServer::listen() {
  MainThreadCheck::require();
  if (server_->isListening()) return ListenResult::listening;
  error_.clear();
  if (listenOwnerOnly()) return ListenResult::listening;
  // Only a taken name is worth probing; other bind errors would not be cured by removing the file.
  if (server_->serverError() != QAbstractSocket::AddressInUseError) {
    error_ = server_->errorString();
    return ListenResult::failed;
  }
  // Something holds the name: a live instance, or the socket file of one that crashed.
  QLocalSocket probe;
  probe.connectToServer(options_.socketPath);
  // Blocks the main thread for up to a second. Being accepted is proof enough of a live instance,
  // so no message is sent.
  if (probe.waitForConnected(1000)) {
    probe.abort();
    return ListenResult::anotherInstanceRuns;
  }
  const auto probeError = probe.error();
  // Only a refusal or a missing file shows that nobody listens. After a timeout, for example, a
  // busy instance may still own the socket, so its file stays.
  if (probeError != QLocalSocket::ConnectionRefusedError && probeError != QLocalSocket::ServerNotFoundError) {
    error_ = probe.errorString();
    return ListenResult::failed;
  }
  QLocalServer::removeServer(options_.socketPath);
  if (listenOwnerOnly()) return ListenResult::listening;
  error_ = server_->errorString();
  // Another launch can bind between the removal and this second try; the name being in use again
  // means that launch won.
  return server_->serverError() == QAbstractSocket::AddressInUseError ? ListenResult::anotherInstanceRuns
                                                                       : ListenResult::failed;
}

bool InstanceServer::listenOwnerOnly() {
  if (!server_->listen(options_.socketPath)) return false;
  if (::chmod(QFile::encodeName(options_.socketPath).constData(), 0600) != 0) {
    error_ = QStringLiteral("cannot make the socket owner-only");
    close();
    return false;
  }
  return true;
}

void InstanceServer::close() {
  MainThreadCheck::require();
  // A server that never got the name must not remove the file, which may belong to the live
  // instance; the destructor comes through here too.
  if (!server_->isListening()) return;
  server_->close();
  QLocalServer::removeServer(options_.socketPath);  // the file this server made, so a new copy can take the name
}

void InstanceServer::accept() {
  // Several clients may be waiting behind one signal, so the queue is drained, and a refused
  // client does not stop the rest.
  while (QLocalSocket *socket = server_->nextPendingConnection()) {
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    const int descriptor = static_cast<int>(socket->socketDescriptor());
    if (descriptor < 0 || ::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials) {
      refuse(socket, QStringLiteral("peer credentials unreadable"));
      continue;
    }
    if (credentials.uid != options_.expectedUid) {
      refuse(socket, QStringLiteral("client of uid %1 refused").arg(credentials.uid));
      continue;
    }
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // Owned by the socket, so it goes away with it. It is started once and not restarted by
    // incoming data, so trickling bytes does not buy more time.
    auto *patience = new QTimer(socket);
    patience->setSingleShot(true);
    connect(patience, &QTimer::timeout, this, [this, socket] { refuse(socket, QStringLiteral("client too slow")); });
    patience->start(options_.clientPatience);
    // Bytes that arrived before readyRead was connected may raise no further signal.
    if (socket->bytesAvailable() > 0) read(socket);
  }
}

void InstanceServer::read(QLocalSocket *socket) {
  QByteArray buffer = socket->property(bufferProperty).toByteArray();
  // Asks for one byte past the cap so that an overrun shows. With a cap of 16384 and 10000 bytes
  // held, up to 6385 more are read; 16385 bytes without a line feed are refused.
  buffer += socket->read(options_.readCap + 1 - buffer.size());
  const auto end = buffer.indexOf('\n');
  if (end < 0) {
    if (buffer.size() > options_.readCap) {
      refuse(socket, QStringLiteral("client sent more than %1 bytes").arg(options_.readCap));
      return;
    }
    socket->setProperty(bufferProperty, buffer);
    return;
  }
  // Parses up to the line feed and ignores what follows it.
  QJsonParseError parseError{};
  const QJsonDocument document = QJsonDocument::fromJson(buffer.left(end), &parseError);
  if (parseError.error != QJsonParseError::NoError || !document.isArray()) {
    refuse(socket, QStringLiteral("client sent no argument list"));
    return;
  }
  QStringList arguments;
  for (const QJsonValue &value : document.array()) {
    // One element that is not a string rejects the whole list, so arguments are never delivered in
    // part.
    if (!value.isString()) {
      refuse(socket, QStringLiteral("client sent no argument list"));
      return;
    }
    arguments << value.toString();
  }
  // Ends further reads for this client. The deleteLater connection has the socket itself as
  // receiver and survives, so the socket is still freed on disconnection. The timer is a separate
  // sender, hence the explicit stop below.
  socket->disconnect(this);
  for (QTimer *timer : socket->findChildren<QTimer *>())
    timer->stop();
  socket->write("ok\n");
  // Closes only after the pending answer has been written, unlike abort().
  socket->disconnectFromServer();
  emit argumentsReceived(arguments);
}

void InstanceServer::refuse(QLocalSocket *socket, const QString &reason) {
  // Cut off first, so that abort() cannot lead back into read(). Deletion is deferred because this
  // may run inside one of the socket's own signals.
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
  emit clientRefused(reason);
}

}  // namespace farhand::platform
