// The running instance's end of InstanceChannel: a local server on a socket only this user can
// reach (mode 0600 in an owner-only folder), delivering the arguments of later launches.
//
// Main thread only, checked at every entry.
// listen() takes the socket path; a socket file left behind by a crashed instance is
// removed only after a connect to it has failed, so a live instance is never displaced. Every
// client's peer credentials (SO_PEERCRED) must name `expectedUid`; any other client is dropped
// before anything is read. A client may send at most `readCap` bytes and must finish within
// `clientPatience`; otherwise it is dropped and nothing is delivered. close() stops listening and
// removes the socket file (a relaunch of a new copy needs the name free); reopen() listens again.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>

#include "Platform/InstanceChannel.h"

class QLocalServer;
class QLocalSocket;

namespace farhand::platform {

class InstanceServer : public QObject {
  Q_OBJECT

 public:
  struct Options {
    QString socketPath;
    uid_t expectedUid = ::getuid();
    qint64 readCap = InstanceChannel::messageCap;
    std::chrono::milliseconds clientPatience{5000};
  };

  enum class [[nodiscard]] ListenResult {
    listening,            // this process is the instance
    anotherInstanceRuns,  // a live instance answers at the path
    failed,               // the socket could not be made (see errorString())
  };

  explicit InstanceServer(Options options, QObject *parent = nullptr);
  ~InstanceServer() override;

  ListenResult listen();
  void close();
  ListenResult reopen() { return listen(); }
  bool isListening() const;
  QString errorString() const { return error_; }
  const QString &socketPath() const { return options_.socketPath; }

 signals:
  // A later launch's arguments (without the program name), in its order.
  void argumentsReceived(const QStringList &arguments);
  // A client was dropped: another user, too much data, bad data or too slow. `reason` holds no data
  // the client sent.
  void clientRefused(const QString &reason);

 private:
  bool listenOwnerOnly();
  void accept();
  void read(QLocalSocket *socket);
  void refuse(QLocalSocket *socket, const QString &reason);

  Options options_;
  QLocalServer *server_;
  QString error_;
};

}  // namespace farhand::platform
