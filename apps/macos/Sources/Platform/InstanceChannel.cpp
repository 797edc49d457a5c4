/*
 * Derives the socket name both launches must agree on, and runs the client side of the handover.
 * The name depends only on the two folders, so equal folders lead to the same socket. send()
 * connects, checks the encoded size, writes, then waits for the short answer, all against one
 * deadline.
 */
#include "Platform/InstanceChannel.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>

namespace farhand::platform {

QString InstanceChannel::socketName(const std::filesystem::path &identityFolder,
                                    const std::filesystem::path &settingsFolder) {
  const auto normal = [](const std::filesystem::path &folder) {
    auto path = folder.lexically_normal();
    // Drops a trailing slash, so "/a/b/" and "/a/b" hash alike; the root keeps its own.
    if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) path = path.parent_path();
    return QByteArray::fromStdString(path.string());
  };
  // The zero byte cannot occur in a path, so "/a/b" with "/c" differs from "/a" with "/b/c".
  const QByteArray key = normal(identityFolder) + '\0' + normal(settingsFolder);
  const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16);
  return QStringLiteral("tamberlowen-%1.socket").arg(QString::fromLatin1(digest));
}

QByteArray InstanceChannel::encode(const QStringList &arguments) {
  return QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact) + '\n';
}

InstanceChannel::SendResult InstanceChannel::send(const QString &socketPath, const QStringList &arguments,
                                                  std::chrono::milliseconds patience) {
  QDeadlineTimer deadline(patience);
  QLocalSocket socket;
  socket.connectToServer(socketPath);
  if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
    const auto error = socket.error();
    // A socket file without a listener refuses the connection, a missing one is not found.
    if (error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError)
      return SendResult::noInstance;
    return SendResult::failed;
  }
  const QByteArray message = encode(arguments);
  // The instance would drop it unread: the launch says why instead.
  if (message.size() > messageCap) return SendResult::tooLong;
  socket.write(message);
  if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) return SendResult::failed;
  QByteArray answer;
  while (!answer.contains('\n')) {
    if (deadline.hasExpired() || !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
      return SendResult::failed;
    // Bounds the answer at 16 bytes, so a peer that sends no line feed cannot keep the loop going.
    answer += socket.read(16 - answer.size());
    if (answer.size() >= 16) break;
  }
  return answer == "ok\n" ? SendResult::delivered : SendResult::failed;
}

}  // namespace farhand::platform
