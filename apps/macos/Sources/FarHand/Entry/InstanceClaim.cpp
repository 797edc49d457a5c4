/*
 * Settles the launch in a loop of two steps: offer the arguments to the socket, then try the lock.
 * A delivered or overlong message ends the loop before the lock is touched, and only the launch
 * that gets the lock goes on to listen. The lock object stays in the result for each outcome, so
 * callers must go by `outcome`, not by whether `lock` is set, to know if it is held.
 */
#include "FarHand/Entry/InstanceClaim.h"

#include <QDeadlineTimer>
#include <QThread>

#include "Platform/InstanceChannel.h"

namespace farhand {

using platform::InstanceChannel;
using platform::InstanceLock;
using platform::InstanceServer;

QString InstanceClaim::lockName(const QString &socketName) {
  // "app.socket" becomes "app.lock"; a name without that suffix is kept whole, so "app" also gives
  // "app.lock".
  QString name = socketName;
  const QString socketSuffix = QStringLiteral(".socket");
  if (name.endsWith(socketSuffix)) name.chop(socketSuffix.size());
  return name + QStringLiteral(".lock");
}

InstanceClaim InstanceClaim::claim(const std::filesystem::path &runtimeFolder, const QString &socketName,
                                   const QStringList &arguments, std::chrono::milliseconds patience) {
  InstanceClaim result;
  const QString socketPath = QString::fromStdString((runtimeFolder / socketName.toStdString()).string());
  result.lock = std::make_unique<InstanceLock>(runtimeFolder / lockName(socketName).toStdString());
  const QDeadlineTimer deadline(patience);
  while (true) {
    switch (InstanceChannel::send(socketPath, arguments)) {
      case InstanceChannel::SendResult::delivered:
        result.outcome = Outcome::handedOver;
        return result;
      case InstanceChannel::SendResult::tooLong:
        result.outcome = Outcome::tooLong;
        return result;
      case InstanceChannel::SendResult::noInstance:
      case InstanceChannel::SendResult::failed:
        break;
    }
    switch (result.lock->take()) {
      case InstanceLock::Result::taken:
        break;
      case InstanceLock::Result::heldByAnother:
        // The deadline is checked only after both steps have failed, so even a patience of zero
        // gets one full attempt. With 3000 ms and pauses of 100 ms there are at most about 30
        // rounds, fewer when sending itself takes time.
        if (deadline.hasExpired()) {
          result.outcome = Outcome::unreachable;
          return result;
        }
        QThread::msleep(100);
        // Goes back to the top of the while loop, so the arguments are offered again before the
        // lock: its holder may have begun listening during the pause.
        continue;
      case InstanceLock::Result::failed:
        result.outcome = Outcome::failed;
        result.error = QStringLiteral("cannot lock ") + QString::fromStdString(result.lock->file().string());
        return result;
    }
    result.server = std::make_unique<InstanceServer>(InstanceServer::Options{.socketPath = socketPath});
    switch (result.server->listen()) {
      case InstanceServer::ListenResult::listening:
        result.outcome = Outcome::instance;
        return result;
      case InstanceServer::ListenResult::anotherInstanceRuns:
        // Something answers at the socket without holding the lock (a copy from before the lock):
        // it is the instance; one more offer of the arguments.
        result.server.reset();
        // This launch will not be the instance, so it gives the lock up before the last offer
        // instead of blocking other launches.
        result.lock->release();
        switch (InstanceChannel::send(socketPath, arguments)) {
          case InstanceChannel::SendResult::delivered: result.outcome = Outcome::handedOver; break;
          case InstanceChannel::SendResult::tooLong: result.outcome = Outcome::tooLong; break;
          case InstanceChannel::SendResult::noInstance:
          case InstanceChannel::SendResult::failed: result.outcome = Outcome::unreachable; break;
        }
        return result;
      case InstanceServer::ListenResult::failed:
        // The error text is taken before reset() destroys the server that holds it.
        result.error = result.server->errorString();
        result.server.reset();
        result.lock->release();
        result.outcome = Outcome::failed;
        return result;
    }
  }
}

}  // namespace farhand
