// The local socket through which a second launch hands its arguments to the running instance.
//
// One instance per user session and identity: the socket's name is derived from the identity and
// settings folders (instanceKey), inside the user's runtime folder (RuntimeFolder), so a process
// started with its own XDG_RUNTIME_DIR, XDG_CONFIG_HOME and XDG_DATA_HOME is its own instance.
//
// The wire: the client sends its arguments as one JSON array of strings followed by a line feed,
// at most messageCap bytes (the server's readCap); the server answers "ok\n" once it has accepted
// them. Nothing else is ever read or written.
#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <filesystem>

namespace farhand::platform {

class InstanceChannel {
 public:
  // "tamberlowen-" + 16 hex digits of the SHA-256 of both folders + ".socket".
  static QString socketName(const std::filesystem::path &identityFolder, const std::filesystem::path &settingsFolder);
  // The most a message may hold, line feed included.
  static constexpr qint64 messageCap = 16 * 1024;
  // The encoded message for `arguments`, line feed included.
  static QByteArray encode(const QStringList &arguments);

  enum class SendResult {
    delivered,   // the running instance accepted the arguments
    noInstance,  // nothing listens at the path (none runs, or a crashed one left its socket)
    failed,      // something listens but did not accept in time
    tooLong,     // something listens, but the message exceeds messageCap: nothing was sent
  };
  // Connects to `socketPath` and hands over `arguments`, waiting at most `patience` in all.
  // Blocking; main thread of a process that has not started its own server.
  static SendResult send(const QString &socketPath, const QStringList &arguments,
                         std::chrono::milliseconds patience = std::chrono::milliseconds(5000));
};

}  // namespace farhand::platform
